// The ROM cache file: one line naming the chosen cartridge, written beside
// the executable (in the working directory only when that cannot be
// written), in the same form as the running game's own reader expects
// ("%s\n").  No error stops the launcher: a path file is a convenience, and
// a stale one is treated as absent; a write that fails and a file left as
// it is are told on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_local.h"
#include "launcher/launcher_model.h"
#include "platform/process.h"
#include "util/atomic_file.h"
#include "util/player_file.h"
#include "util/text_util.h"

namespace {

// The executable's folder with its separator; "" when unknown.
bool ExeFolder(char *out, size_t size) {
  char exe[1024];
  out[0] = 0;
  if (!plat_exe_path(exe, sizeof exe)) return false;
  char *cut = strrchr(exe, '/');
  if (!cut) return false;
  cut[1] = 0;
  return snprintf(out, size, "%s", exe) < static_cast<int>(size);
}

// The executable's folder without its final separator, for
// lm_cache_candidate_path and lm_write_sidecar_in_dir.
bool ExeDir(char *out, size_t size) {
  if (!ExeFolder(out, size)) return false;
  size_t n = strlen(out);
  if (n) out[n - 1] = 0;
  return out[0] != 0;
}

// First line of a path file without its line end, when that file opens.
bool ReadPathFile(const char *file, char *out) {
  FILE *f = OpenRegularFile(file);
  if (!f) return false;
  char line[1024];
  TextLine read;
  const bool got = ReadTextLine(f, line, sizeof line, &read);
  fclose(f);
  // A path cut to fit, or cut at a NUL, would name another file.
  if (!got || read.length >= sizeof line || read.nul) return false;
  const size_t n = read.length;
  if (!n) return false;
  if (!launcher_local::Readable(line)) return false;
  memcpy(out, line, n + 1);
  return true;
}

}  // namespace

extern "C" {

int lm_cache_candidate_path(const char *folder, const char *name, char *out, size_t capacity) {
  if (!out || !capacity) return 0;
  out[0] = 0;
  if (!name || !name[0]) return 0;
  bool as_is = strchr(name, '/') || strchr(name, '\\') || (strlen(name) > 2 && name[1] == ':') || !folder ||
               !folder[0];
  int n = as_is ? snprintf(out, capacity, "%s", name) : snprintf(out, capacity, "%s/%s", folder, name);
  if (n <= 0 || static_cast<size_t>(n) >= capacity) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

int lm_write_sidecar_in_dir(const char *folder, const char *name, const char *content) {
  if (!name || !name[0]) return 0;
  char path[1100];
  int n;
  if (!folder || !folder[0]) {
    n = snprintf(path, sizeof path, "%s", name);
  } else {
    size_t len = strlen(folder);
    bool sep = folder[len - 1] == '/' || folder[len - 1] == '\\';
    n = snprintf(path, sizeof path, "%s%s%s", folder, sep ? "" : "/", name);
  }
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return 0;
  // A path file the user made read-only, or a folder or FIFO under its
  // name, is left as it is: neither replaced nor removed.  The folder has
  // taken what it will take, so no stray copy goes elsewhere.
  if (const char *why = PlayerFileRefusal(path)) {
    fprintf(stderr, "[ovu] %s %s; it was left as it is\n", QuotedPath(path).c_str(), why);
    return 1;
  }
  if (!content || !content[0]) {
    // Only a file goes.  A link stays the user's: the file it names is
    // emptied instead, which every reader takes for no path.
    struct stat st;
    if (lstat(path, &st) != 0) return 1;
    if (S_ISLNK(st.st_mode)) {
      if (stat(path, &st) == 0) return ovrane_atomic_file_store(path, "", 0);
      return 1;
    }
    if (S_ISREG(st.st_mode)) unlink(path);
    return 1;
  }
  // Replaced whole through a temporary file, as the game's own writer does:
  // a full disk must not leave an empty path file over a good one.
  size_t len = strlen(content);
  char *line = static_cast<char *>(malloc(len + 2));
  if (!line) return 0;
  memcpy(line, content, len);
  line[len] = '\n';
  const int stored = ovrane_atomic_file_store(path, line, len + 1);
  if (!stored)
    fprintf(stderr, "[ovu] %s could not be written (%s)\n", QuotedPath(path).c_str(), strerror(errno));
  free(line);
  return stored;
}

int lm_same_cache_name(const char *a, const char *b) {
  if (!a || !b || !a[0] || !b[0]) return 0;
  return lps_streq_ci(launcher_local::FileName(a), launcher_local::FileName(b));
}

int lm_try_cached_rom_name(const char *name, char *out) {
  if (!name || !out) return 0;
  // Beside the executable first: a start from another folder does not
  // take up a file that folder happens to hold.
  char folder[1024], path[1100];
  if (ExeDir(folder, sizeof folder)) {
    if (lm_cache_candidate_path(folder, name, path, sizeof path) && ReadPathFile(path, out)) return 1;
  }
  return name[0] && ReadPathFile(name, out) ? 1 : 0;
}

void lm_persist_cart_rom(const LauncherModel *m) {
  if (!m) return;
  const OvraneLauncherCConfig &d = m->desc;
  if (d.rom_cache_volatile || d.setup_wizard_offered || m->disc_entry_count > 1 ||
      (m->profile && m->profile->disc_layout) || !m->rom_path[0])
    return;
  // The game built into the program has a label, no file: a file of that
  // name in the working folder is not it.
  if (launcher_model_rom_is_builtin(m)) return;
  if (!launcher_local::Readable(m->rom_path)) return;
  // A file that could not be read, that the host's reader refused, or an
  // archive, would be offered again at every start only to be refused again.
  if (m->rom_verdict == 5 || m->rom_verdict == 6) return;
  if (launcher_model_rom_has_fingerprint(m) && !launcher_model_rom_verified(m)) return;
  char absolute[1024];
  if (!plat_full_path(m->rom_path, absolute, sizeof absolute) || strlen(absolute) >= sizeof absolute - 1) return;
  // The cache is one line: a path with a line break in it (in the file's
  // name or in a folder above it) would be read back as some other file.
  if (strpbrk(absolute, "\r\n")) return;
  const char *name = m->rom_cache_file_name[0] ? m->rom_cache_file_name : "rom.cfg";
  // One file, beside the executable, where the game reads it; the working
  // directory (which may be the folder the program was started from) only
  // when the executable's folder cannot take it.
  char folder[1024], path[1100];
  if (ExeDir(folder, sizeof folder) && lm_cache_candidate_path(folder, name, path, sizeof path) &&
      lm_write_sidecar_in_dir(nullptr, path, absolute))
    return;
  lm_write_sidecar_in_dir(nullptr, name, absolute);
}

// Disc text of a multi-disc game: each entry's path joined by "\n"; 0 when
// it would not fit or no disc opens (the caller then uses the ROM text).
static int JoinDiscPaths(const LauncherModel *m, char *out, size_t size) {
  out[0] = 0;
  size_t used = 0;
  for (int i = 0; i < m->disc_entry_count; ++i) {
    int n = snprintf(out + used, size - used, "%s%s", i ? "\n" : "", launcher_model_disc_path(m, i));
    if (n < 0 || static_cast<size_t>(n) >= size - used) {
      out[0] = 0;
      return 0;
    }
    used += static_cast<size_t>(n);
  }
  return launcher_model_discs_ready_count(m) > 0;
}

void lm_persist_setup_sidecars(const LauncherModel *m) {
  if (!m) return;
  const OvraneLauncherCConfig &d = m->desc;
  const char *rom = m->rom_path[0] ? m->rom_path : "";
  const char *bios = d.bios_offered && m->settings.bios_path[0] ? m->settings.bios_path : "";
  char discs[4160];
  const char *disc = rom;
  if (m->disc_entry_count > 1 && JoinDiscPaths(m, discs, sizeof discs)) disc = discs;

  if (!d.rom_cache_volatile) {
    // Beside the executable and the program a build restarts into; the
    // working directory (perhaps the folder the program was started from)
    // only when neither could take them.
    char folders[2][1024];
    int count = 0;
    if (ExeDir(folders[count], sizeof folders[count])) ++count;
    const char *cut = launcher_local::LastSeparator(m->relaunch_exe);
    if (m->relaunch_exe[0] && cut && static_cast<size_t>(cut - m->relaunch_exe) < 1024) {
      snprintf(folders[count], sizeof folders[count], "%.*s", static_cast<int>(cut - m->relaunch_exe),
               m->relaunch_exe);
      if (!folders[count][0]) snprintf(folders[count], sizeof folders[count], "/");
      if (count == 0 || strcmp(folders[0], folders[count]) != 0) ++count;
    }
    // The built-in game's label names no file: neither rom.cfg nor
    // disc.cfg takes it, and both stay as they are.
    const bool builtin = launcher_model_rom_is_builtin(m);
    int stored = 0;
    for (int i = 0; i < count; ++i) {
      int all = builtin ? 1 : lm_write_sidecar_in_dir(folders[i], "rom.cfg", rom);
      if (!builtin) all &= lm_write_sidecar_in_dir(folders[i], "disc.cfg", disc);
      all &= lm_write_sidecar_in_dir(folders[i], "bios.cfg", bios);
      stored |= all;
    }
    if (!stored) {
      if (!builtin) lm_write_sidecar_in_dir(nullptr, "rom.cfg", rom);
      if (!builtin) lm_write_sidecar_in_dir(nullptr, "disc.cfg", disc);
      lm_write_sidecar_in_dir(nullptr, "bios.cfg", bios);
    }
  }

  if (m->disc_entry_count >= 2 && d.discs_persisted) {
    const char *paths[kLauncherMaxDiscs];
    int n = m->disc_entry_count < kLauncherMaxDiscs ? m->disc_entry_count : kLauncherMaxDiscs;
    for (int i = 0; i < n; ++i) paths[i] = launcher_model_disc_path(m, i);
    d.discs_persisted(d.setup_persisted_user, paths, n, bios);
  } else if (d.setup_persisted) {
    d.setup_persisted(d.setup_persisted_user, rom, bios);
  }
}

}  // extern "C"
