// The toolchain pack manager (see toolchain.h).
#include "modscreens/toolchain.h"

#include <dirent.h>
#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_jobs.h"
#include "modscreens/codegen_host.h"
#include "modscreens/ms_local.h"
#include "platform/dirs.h"
#include "platform/env_path.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/digest.h"
#include "util/text_util.h"
#include "util/zip.h"

namespace {

using ms_local::Copy;
using ms_local::IsDir;
using ms_local::IsFile;
using ms_local::Progress;

// The second check looks at the path itself, so a reported success counts only when a folder, or a
// link to one, really stands there.
bool make_dirs(const char *path) { return plat_make_dirs(path) && IsDir(path); }

// These four start from the build settings and are replaced by toolchain_set_release. download()
// refuses to start when the archive name or address is empty or the digest is not 64 characters
// long; an empty release address ends the update check with 0.
std::string g_archive = SKV_TOOLCHAIN_ARCHIVE;
std::string g_download_url = SKV_TOOLCHAIN_DOWNLOAD_URL;
std::string g_release_url = SKV_TOOLCHAIN_RELEASE_URL;
std::string g_sha256 = SKV_TOOLCHAIN_SHA256;

// Order matters to toolchain_resolve, which takes the first of these that is a file.
// toolchain_unpack instead marks each one it finds as executable.
const char *const kPythonRels[] = {"python/bin/python3", "python/bin/python3.exe", "python/python.exe",
                                   "python/python3.exe"};


// A null buffer or a size of 0 writes nothing, so callers pass their own err through without
// testing it. A format may use no, one or two %s; a long message is cut to fit.
void put(char *out, size_t size, const char *fmt, const char *a = "", const char *b = "") {
  if (out && size) snprintf(out, size, fmt, a, b);
}


// On a missing tool, out still holds the path that was tried, so callers must go by the result and
// not by the text. A regular file is enough; whether it can be executed is not tested.
bool pack_tool(const char *pack, const char *name, char *out, size_t size) {
  char rel[64];
  snprintf(rel, sizeof rel, "bin/%s", name);
  return toolchain_join(pack, rel, out, size) && IsFile(out);
}

// A regular file at bin/cmake is the only mark of a pack; the version file, the compiler and
// Python are not required here.
bool holds_pack(const char *dir) {
  char p[1100];
  return pack_tool(dir, "cmake", p, sizeof p);
}


void set_env(const char *name, const char *value) { setenv(name, value, 1); }

// True means that the file could be opened. At most max bytes are kept, and a longer file is cut
// without notice, so max must cover whatever the caller looks for.
bool read_file(const char *path, size_t max, std::string &out) {
  FILE *f = OpenRegularFile(path);
  if (!f) return false;
  out.clear();
  char buf[65536];
  size_t n;
  while (out.size() < max && (n = fread(buf, 1, std::min(sizeof buf, max - out.size()), f)) > 0) out.append(buf, n);
  fclose(f);
  return true;
}

// The curl along PATH; tests put a stand-in there.
bool find_curl(char *out, size_t size) { return plat_find_program("curl", out, size) != 0; }

bool where(const char *name) {
  char p[1100];
  return plat_find_program(name, p, sizeof p) != 0;
}

}  // namespace

// Examples: "/a" and "/a/" joined with "b" both give "/a/b", while an empty base gives "/b", a
// path at the root. Callers whose base may be empty must test for that first.
int toolchain_join(const char *base, const char *rel, char *out, size_t size) {
  if (!base || !rel || !out || !size) return 0;
  size_t n = strlen(base);
  const char *sep = (n && (base[n - 1] == '/' || base[n - 1] == '\\')) ? "" : "/";
  int w = snprintf(out, size, "%s%s%s", base, sep, rel);
  // snprintf returns the length it wanted to write, so a result of size or more means the path was
  // cut. It is emptied rather than left pointing somewhere else.
  if (w < 0 || static_cast<size_t>(w) >= size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

int toolchain_json_string(const char *text, const char *key, char *out, size_t size) {
  if (!out || !size) return 0;
  out[0] = 0;
  if (!text || !key) return 0;
  // The search is plain text: the first place where the quoted key, the colon and the opening
  // quote stand together without spaces wins, at whatever depth of the JSON it lies.
  std::string pat = std::string("\"") + key + "\":\"";
  const char *p = strstr(text, pat.c_str());
  if (!p) return 0;
  p += pat.size();
  size_t n = 0;
  while (*p && *p != '"') {
    char c = *p++;
    // A backslash that ends the text has nothing to escape and is kept as an ordinary character.
    if (c == '\\' && *p) {
      char e = *p++;
      switch (e) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'u': {
          unsigned v = 0;
          int k = 0;
          for (; k < 4; k++) {
            char h = p[k];
            int d = HexDigitValue(h);
            if (d < 0) break;
            v = v * 16 + static_cast<unsigned>(d);
          }
          if (k == 4) {
            p += 4;
            c = (v >= 32 && v <= 126) ? static_cast<char>(v) : '?';
          } else {
            c = '?';
          }
          break;
        }
        default: c = e; break;
      }
    }
    // Once the buffer is full, the remaining characters are dropped while the scan runs on to the
    // closing quote. One byte stays free for the terminator.
    if (n + 1 < size) out[n++] = c;
  }
  out[n] = 0;
  return n > 0;
}

// Parts are compared as numbers, not as text: for "1.9.0" and "v1.10.0" the 1s are equal and 9 is
// below 10, so the result is 1. An empty installed version loses to any latest that has text after
// its 'v'.
int toolchain_version_newer(const char *installed, const char *latest) {
  if (!installed || !latest) return 0;
  if (*installed == 'v' || *installed == 'V') installed++;
  if (*latest == 'v' || *latest == 'V') latest++;
  if (!*installed && !*latest) return 0;
  const char *a = installed, *b = latest;
  for (;;) {
    // "1.2" against "1.2.0" ends here with 1, because the latest still has its "0" left. The other
    // way round the next line gives 0.
    if (!*a) return *b ? 1 : 0;
    if (!*b) return 0;
    unsigned long x = 0, y = 0;
    while (*a >= '0' && *a <= '9') x = x * 10 + static_cast<unsigned long>(*a++ - '0');
    while (*b >= '0' && *b <= '9') y = y * 10 + static_cast<unsigned long>(*b++ - '0');
    if (x != y) return x < y ? 1 : 0;
    // Step over the separator (or any character that is not a digit, so
    // a malformed version cannot stall the walk).
    if (*a) a++;
    if (*b) b++;
  }
}

// Order carries meaning for the callers: each base is searched for a pack, but new packs and
// downloads go only to the first one written. The callers here pass five rows, one for each entry
// of the table.
int toolchain_cache_bases(char out[][1400], int max) {
  struct Base {
    const char *var, *rel;
    bool per_user;  // HOME and XDG_*: a relative value names no folder and is passed over
  };
  // A null rel means the variable names the cache folder itself. For the others rel is appended:
  // HOME=/home/u gives /home/u/.local/share/ostrin/toolchains/cmake-clang-v1.
  static const Base kBases[] = {{"OSTRIN_TOOLCHAIN_CACHE", nullptr, false},
                                {"OSTRIN_DATA_HOME", "toolchains/" TOOLCHAIN_LAYOUT, false},
                                {"LOCALAPPDATA", "ostrin/toolchains/" TOOLCHAIN_LAYOUT, false},
                                {"XDG_DATA_HOME", "ostrin/toolchains/" TOOLCHAIN_LAYOUT, true},
                                {"HOME", ".local/share/ostrin/toolchains/" TOOLCHAIN_LAYOUT, true}};
  int n = 0;
  for (const Base &b : kBases) {
    if (n >= max) break;
    // Another variable's relative value is the start folder's.
    const char *v = b.per_user ? getenv(b.var) : platform_env_path(b.var);
    if (!v || !*v || (b.per_user && v[0] != '/')) continue;
    bool ok = b.rel ? toolchain_join(v, b.rel, out[n], 1400) != 0 : Copy(out[n], 1400, v);
    // A path that did not fit does not advance n, so the next base reuses its row and the result
    // has no gaps.
    if (ok) n++;
  }
  return n;
}

// The search goes one level deep. A folder that holds a pack itself wins over anything inside it,
// and a candidate whose path does not fit in p is passed over.
int toolchain_find_pack_under(const char *dir, char *out, size_t size) {
  if (!IsDir(dir)) return 0;
  if (holds_pack(dir)) return Copy(out, size, dir);
  char p[1100];
  for (const char *sub : {"latest", "offline"})
    if (toolchain_join(dir, sub, p, sizeof p) && holds_pack(p)) return Copy(out, size, p);
  DIR *d = opendir(dir);
  if (!d) return 0;
  int found = 0;
  // readdir gives no fixed order, so with several packs under other names the one chosen depends
  // on the file system.
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (toolchain_join(dir, e->d_name, p, sizeof p) && IsDir(p) && holds_pack(p)) {
      found = Copy(out, size, p);
      break;
    }
  }
  closedir(d);
  return found;
}

int toolchain_find_active_pack(char *out, size_t size) {
  // toolchain_activate writes this same variable, so a pack that was activated once is found here
  // first by later calls. A value under which no pack is found is not an error; the search goes
  // on.
  const char *named = platform_env_path("OSTRIN_TOOLCHAIN_DIR");
  if (named && *named && toolchain_find_pack_under(named, out, size)) return 1;
  CodegenHostState &s = didediroro_codegen_host;
  char p[1100];
  // An empty folder is skipped because joining it would give "/toolchain" at the root of the file
  // system.
  for (const char *base : {s.exe_dir, s.root})
    if (*base && toolchain_join(base, "toolchain", p, sizeof p) && toolchain_find_pack_under(p, out, size)) return 1;
  char bases[5][1400];
  int n = toolchain_cache_bases(bases, 5);
  for (int i = 0; i < n; i++)
    if (toolchain_find_pack_under(bases[i], out, size)) return 1;
  return 0;
}

// Whether PATH holds dir as one whole entry (':' separated).
static bool path_has(const char *path, const char *dir) {
  size_t n = strlen(dir);
  for (const char *p = path; *p;) {
    const char *e = strchr(p, ':');
    size_t len = e ? static_cast<size_t>(e - p) : strlen(p);
    // The lengths must agree before the bytes are compared; otherwise "/opt/bin" would be found in
    // "/opt/bin2".
    if (len == n && memcmp(p, dir, n) == 0) return true;
    if (!e) break;
    p = e + 1;
  }
  return false;
}

void toolchain_activate(const char *pack) {
  if (!pack || !*pack) return;
  char p[1100];
  const char *rels[] = {"bin", "python/bin", "python"};
  // Each folder goes in front of the previous one, so the last comes first. With pack /p, all
  // three folders present and PATH=/usr/bin, the result is
  // /p/python:/p/python/bin:/p/bin:/usr/bin. A folder already in PATH keeps its place.
  for (int i = 0; i < 3; i++) {
    if (!toolchain_join(pack, rels[i], p, sizeof p)) continue;
    // bin needs no test: the callers here pass a folder in which bin/cmake was found. The Python
    // folders are optional.
    if (i > 0 && !IsDir(p)) continue;
    const char *path = getenv("PATH");
    if (path && path_has(path, p)) continue;
    std::string v = p;
    if (path && *path) v += std::string(":") + path;
    set_env("PATH", v.c_str());
  }
  set_env("OSTRIN_TOOLCHAIN_DIR", pack);
  // CC and CXX change only when the pack has the tool; otherwise the values the user set stay in
  // force.
  if (pack_tool(pack, "clang", p, sizeof p)) set_env("CC", p);
  if (pack_tool(pack, "clang++", p, sizeof p)) set_env("CXX", p);
  if (toolchain_join(pack, "deps/lib/cmake/SDL3", p, sizeof p) && IsDir(p)) set_env("SDL3_DIR", p);
  // p is used twice: first for the header that proves zlib is there, then for the deps folder,
  // which is the value ZLIB_ROOT gets.
  if (toolchain_join(pack, "deps/include/zlib.h", p, sizeof p) && IsFile(p) &&
      toolchain_join(pack, "deps", p, sizeof p))
    set_env("ZLIB_ROOT", p);
  // Keeps packages from the user's own site folder out of the Python runs that follow.
  set_env("PYTHONNOUSERSITE", "1");
}

// Works in three steps: cmake from the pack, or else from CMAKE or PATH; Python from the pack,
// then PYTHON, then PATH; then a compiler. It also has lasting effects, since it refills the
// shared state and activates a pack it finds.
int toolchain_resolve(char *err, size_t err_size) {
  CodegenHostState &s = didediroro_codegen_host;
  // Cleared first so that no path from an earlier call survives. Below, an empty python means
  // "keep looking" and an empty toolchain_root means "no pack".
  s.toolchain_root[0] = s.cmake[0] = s.python[0] = 0;
  if (err && err_size) err[0] = 0;
  char pack[1100];
  if (toolchain_find_active_pack(pack, sizeof pack)) {
    toolchain_activate(pack);
    Copy(s.toolchain_root, sizeof s.toolchain_root, pack);
    // The result can be ignored because the search accepts a folder only when its bin/cmake is a
    // file.
    pack_tool(pack, "cmake", s.cmake, sizeof s.cmake);
    char p[1100];
    for (const char *rel : kPythonRels)
      if (toolchain_join(pack, rel, p, sizeof p) && IsFile(p) && Copy(s.python, sizeof s.python, p)) break;
  } else {
    const char *v = getenv("CMAKE");
    // IsFile takes a null pointer, so an unset CMAKE goes on to the PATH search. So does a value
    // that is not the path of a regular file, such as a command with arguments.
    if (IsFile(v))
      Copy(s.cmake, sizeof s.cmake, v);
    else if (!plat_find_program("cmake", s.cmake, sizeof s.cmake)) {
      s.cmake[0] = 0;
      put(err, err_size, "cmake was not found (no toolchain pack, none on PATH).");
      return 0;
    }
  }
  if (!s.python[0]) {
    const char *v = getenv("PYTHON");
    if (IsFile(v)) {
      Copy(s.python, sizeof s.python, v);
    } else {
      bool found = false;
      for (const char *name : {"python3", "python"})
        if (plat_find_program(name, s.python, sizeof s.python)) {
          found = true;
          break;
        }
      if (!found) {
        s.python[0] = 0;
        put(err, err_size, "python3 was not found (no toolchain pack, none on PATH).");
        return 0;
      }
    }
  }
  char cc[1100];
  // Only the presence of a compiler is tested; nothing is run. Without the pack's clang, any cc,
  // clang or gcc along PATH will do.
  bool compiler = s.toolchain_root[0] && pack_tool(s.toolchain_root, "clang", cc, sizeof cc);
  for (const char *name : {"cc", "clang", "gcc"})
    if (!compiler && where(name)) compiler = true;
  if (!compiler) {
    put(err, err_size, "No C compiler found (toolchain pack incomplete?).");
    return 0;
  }
  return 1;
}

// 0 covers both a tool that never started and a wait ended by a stop, and *status is then left
// untouched. A caller that reads status must give it a value first.
int toolchain_run_wait(const char *const *argv, int *status) {
  long pid = plat_spawn_in(argv, nullptr, nullptr, 0);
  if (!pid) return 0;
  int code = 1;
  // A stop of the launcher ends the tool (a download of minutes) with it.
  if (!plat_wait_exit_or_stop(pid, &code, launcher_job_stop_asked, nullptr)) return 0;
  if (status) *status = code;
  return 1;
}

// Removes the cache's own "latest"/"offline" folder, never following a link.
static bool remove_install_dir(const char *dest) {
  struct stat st;
  // A name that is already gone counts as removed.
  if (lstat(dest, &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return unlink(dest) == 0;
  int error = 0;
  platform_fs_remove_tree(dest, &error);
  // Success is judged by whether the name is gone, not by the error the tree removal reported.
  return lstat(dest, &st) != 0;
}

// A fresh folder beside dest, "<dest><mark>" and six letters, made by
// this call (an existing name is never taken); false when none can be made.
static bool make_beside(const char *dest, const char *mark, char *out, size_t size, bool folder) {
  // Each failure leaves errno set, because the caller puts strerror(errno) in its message.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned char random[6];
    if (getentropy(random, sizeof random) != 0) return false;
    char tail[7];
    // sizeof counts the terminator, so the divisor is 36: a random byte of 200 gives 200 % 36 =
    // 20, the letter 'u'.
    for (int i = 0; i < 6; i++) tail[i] = kLetters[random[i] % (sizeof kLetters - 1)];
    tail[6] = 0;
    const int n = snprintf(out, size, "%s%s%s", dest, mark, tail);
    if (n < 0 || size_t(n) >= size) return errno = ENAMETOOLONG, false;
    if (folder) {
      // mkdir creates the folder or fails in one step, so success means this call owns it. A name
      // already taken leads to another try; any other error ends the search.
      if (g_platform_fs.mkdir(out, 0755) == 0) return true;
      if (errno != EEXIST) return false;
    } else {
      struct stat st;
      if (lstat(out, &st) != 0 && errno == ENOENT) return true;  // a name nobody holds, for a rename
    }
  }
  return errno = EEXIST, false;
}

int toolchain_unpack(const char *zip, const char *dest, char *err, size_t err_size) {
  if (!IsFile(zip)) {
    put(err, err_size, "Toolchain zip not found: %s", zip ? zip : "");
    return 0;
  }
  std::vector<uint8_t> bytes;
  {
    // As large as a download may be (see toolchain_download), and no more.
    std::string reason;
    // The archive is held in memory whole, up to 4294967296 bytes. The file can disappear after
    // the test above, which is why ENOENT is told apart again here.
    if (!platform_fs_read_bytes(zip, uint64_t(1) << 32, "a toolchain zip", &bytes, &reason)) {
      if (errno == ENOENT) put(err, err_size, "Toolchain zip not found: %s", zip);
      else put(err, err_size, "Toolchain zip not read: %s", reason.c_str());
      return 0;
    }
  }
  // The reader refuses absolute names, "..", links and anything that would
  // land outside the destination, so a hostile zip writes nothing.
  std::vector<ovrane::mods::ZipEntry> entries;
  std::string why;
  if (!ovrane::mods::parse_zip(bytes, entries, &why)) {
    put(err, err_size, "Failed to extract the toolchain zip (%s).", why.c_str());
    return 0;
  }
  // The pack unpacks into a folder of its own beside the installed one and
  // takes its place only once it is whole and holds a pack: a zip that
  // fails part way, or holds no pack, leaves the installed tools as they
  // were.  Only what this call made is removed.
  char staging[1400];
  if (!make_beside(dest, ".new-", staging, sizeof staging, true)) {
    put(err, err_size, "Failed to extract the toolchain zip (cannot make a folder beside %s: %s).", dest,
        strerror(errno));
    return 0;
  }
  // From here on, every failure must call this before returning, or the half-filled folder stays
  // in the cache. It can change errno, so code that reports errno copies it first.
  const auto discard = [&staging] {
    int error = 0;
    platform_fs_remove_tree(staging, &error);
  };
  if (!ovrane::mods::extract_zip(bytes, entries, staging, &why, launcher_job_stop_asked)) {
    discard();
    put(err, err_size, "Failed to extract the toolchain zip (%s).", why.c_str());
    return 0;
  }
  // Unpacked tools must run: the reader writes plain files.
  char p[1100];
  char pack[1100];
  // The pack may be the staging folder itself or lie one level down, as when the zip wraps
  // everything in a single folder. The file modes are set where the pack was found; the swap moves
  // the whole staging folder.
  if (!toolchain_find_pack_under(staging, pack, sizeof pack)) {
    discard();
    put(err, err_size, "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
    return 0;
  }
  if (toolchain_join(pack, "bin", p, sizeof p)) {
    if (DIR *d = opendir(p)) {
      while (struct dirent *e = readdir(d)) {
        char f[1100];
        if (e->d_name[0] != '.' && toolchain_join(p, e->d_name, f, sizeof f) && IsFile(f)) chmod(f, 0755);
      }
      closedir(d);
    }
  }
  for (const char *rel : kPythonRels)
    if (toolchain_join(pack, rel, p, sizeof p) && IsFile(p)) chmod(p, 0755);
  // The swap: the installed entry (a folder, or a link the user put there:
  // the link moves, never what it names) goes aside, the new one takes its
  // name, and only then does the old one go.
  char aside[1400] = "";
  struct stat st;
  // lstat also sees a link whose target is missing. stat would report nothing there, and the old
  // link would not be moved aside.
  const bool installed = lstat(dest, &st) == 0;
  if (installed && (!make_beside(dest, ".old-", aside, sizeof aside, false) ||
                    g_platform_fs.rename_dir(dest, aside) != 0)) {
    const int e = errno;
    discard();
    put(err, err_size, "Cannot replace the installed toolchain %s: %s.", dest, strerror(e));
    return 0;
  }
  if (g_platform_fs.rename_dir(staging, dest) != 0) {
    const int e = errno;
    // The old entry gets its name back, so a failed swap does not leave dest empty.
    if (installed) g_platform_fs.rename_dir(aside, dest);
    discard();
    put(err, err_size, "Cannot put the new toolchain in place of %s: %s.", dest, strerror(e));
    return 0;
  }
  // The new pack is already in place, so failing to delete the old one does not turn the install
  // into a failure.
  if (installed) remove_install_dir(aside);
  return 1;
}

// Fetches the archive into the cache's "dl" folder, compares its SHA-256 with the pinned one and
// only then unpacks it over "latest". mode changes nothing but the progress text.
static int download(int mode, const char *cache, char *err, size_t err_size, OvraneLauncherCProgressFn *progress,
                    void *user) {
  Progress(progress, user, 0.05f,
         mode == 2 ? "Downloading toolchain update…"
                   : "Downloading portable cmake/clang (this is large; one time per machine)…");
  if (g_archive.empty() || g_download_url.empty() || g_sha256.size() != 64) {
    put(err, err_size, "No portable toolchain is published for this platform. Pick a cmake-clang-v1 zip, or set OSTRIN_TOOLCHAIN_DIR.");
    return 0;
  }
  char dl[1400], file[1400];
  if (!toolchain_join(cache, "dl", dl, sizeof dl) || !make_dirs(dl) ||
      !toolchain_join(dl, g_archive.c_str(), file, sizeof file)) {
    put(err, err_size, "No writable toolchain cache (set OSTRIN_TOOLCHAIN_CACHE).");
    return 0;
  }
  // A file left by an earlier run must not pass for the result of this one.
  unlink(file);
  char curl[1100];
  int status = 1;
  bool started = find_curl(curl, sizeof curl);
  if (started) {
    // -f turns an HTTP error into a failing exit code instead of saving the error page as the
    // archive; -L follows redirects.
    const char *argv[] = {curl, "-fsSL", "--retry", "3", "--retry-delay", "2", "-o", file,
                          g_download_url.c_str(), nullptr};
    started = toolchain_run_wait(argv, &status) != 0;
  }
  if (!started || status != 0) {
    char code[16];
    // A curl that was not found, did not start or was stopped has no exit code of its own and is
    // reported as 1.
    snprintf(code, sizeof code, "%d", started ? status : 1);
    put(err, err_size,
        "Toolchain download failed (curl exit %s). Check your network, or pick a cmake-clang-v1 zip you downloaded.",
        code);
    return 0;
  }
  std::string bytes;
  if (!IsFile(file) || !read_file(file, static_cast<size_t>(1) << 32, bytes)) {
    put(err, err_size, "Toolchain download failed: no file was written.");
    return 0;
  }
  uint8_t digest[32];
  sha256_compute(bytes.data(), bytes.size(), digest);
  char got[65];
  HexBytes(digest, 32, got, false);
  // The pinned digest may be written in capitals or small letters; got holds 64 digits and a
  // terminator.
  if (strcasecmp(got, g_sha256.c_str()) != 0) {
    unlink(file);
    put(err, err_size, "The downloaded toolchain could not be verified (SHA-256 mismatch).");
    return 0;
  }
  Progress(progress, user, 0.70f, "Unpacking toolchain…");
  char latest[1400];
  int ok = toolchain_join(cache, "latest", latest, sizeof latest) && toolchain_unpack(file, latest, err, err_size);
  // The archive goes whether or not unpacking worked, so another install downloads it again.
  unlink(file);
  return ok;
}

int host_toolchain_is_ready(void *) { return toolchain_resolve(nullptr, 0); }

// Mode 2 installs even when a usable toolchain exists; the other modes return at once in that
// case. A given zip is used before mode is considered further; without one, mode 0 refuses to
// download and any other value downloads.
int host_ensure_toolchain_with_progress(int mode, const char *zip_path, char *err, int err_size,
                                        OvraneLauncherCProgressFn *progress, void *user) {
  // A negative size becomes 0, which makes put write nothing.
  size_t esz = err_size > 0 ? static_cast<size_t>(err_size) : 0;
  if (err && esz) err[0] = 0;
  char why[640];
  if (mode != 2 && toolchain_resolve(why, sizeof why)) return 1;
  char bases[5][1400];
  if (toolchain_cache_bases(bases, 5) < 1 || !make_dirs(bases[0])) {
    put(err, esz, "No writable toolchain cache (set OSTRIN_TOOLCHAIN_CACHE).");
    return 0;
  }
  // Only the first base is tried for installing; when it cannot be made, the later ones are not
  // used instead.
  const char *cache = bases[0];
  if (zip_path && *zip_path) {
    Progress(progress, user, 0.05f, "Installing toolchain from zip…");
    char offline[1400];
    if (!toolchain_join(cache, "offline", offline, sizeof offline) || !toolchain_unpack(zip_path, offline, err, esz))
      return 0;
  } else if (mode == 0) {
    toolchain_resolve(why, sizeof why);
    put(err, esz,
        "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set OSTRIN_TOOLCHAIN_DIR. (%s)",
        why);
    return 0;
  } else if (!download(mode, cache, err, esz, progress, user)) {
    return 0;
  }
  Progress(progress, user, 0.95f, "Checking toolchain…");
  // Unpacking proves only that bin/cmake exists. This call also looks for Python and a compiler,
  // and fills in the paths and environment that later steps use.
  if (!toolchain_resolve(why, sizeof why)) {
    put(err, esz, "Toolchain installed but unusable: %s", why);
    return 0;
  }
  Progress(progress, user, 1.0f, "Toolchain ready");
  return 1;
}

// Returns 0 both when there is nothing newer and when the check could not be made; the two texts
// are then empty.
int host_toolchain_update_available(char *installed, int installed_size, char *latest, int latest_size) {
  if (installed && installed_size > 0) installed[0] = 0;
  if (latest && latest_size > 0) latest[0] = 0;
  char pack[1100];
  if (!toolchain_find_active_pack(pack, sizeof pack)) return 0;
  toolchain_activate(pack);
  char p[1400];
  std::string text;
  char have[256] = "", want[256] = "";
  // Without a version file, have stays empty, and any release tag with text after its 'v' then
  // counts as newer.
  if (toolchain_join(pack, "ostrin-toolchain.json", p, sizeof p) && read_file(p, 4095, text))
    toolchain_json_string(text.c_str(), "version", have, sizeof have);
  char bases[5][1400];
  if (toolchain_cache_bases(bases, 5) < 1 || !make_dirs(bases[0])) return 0;
  char dl[1400], file[1400], curl[1100];
  if (!toolchain_join(bases[0], "dl", dl, sizeof dl) || !make_dirs(dl) ||
      !toolchain_join(dl, "latest.json", file, sizeof file))
    return 0;
  if (g_release_url.empty() || !find_curl(curl, sizeof curl)) return 0;
  // The time limits keep an unreachable server from holding the check for more than about 15
  // seconds.
  const char *argv[] = {curl, "-fsSL", "--connect-timeout", "5", "--max-time", "15", "-o", file,
                        g_release_url.c_str(), nullptr};
  int status = 1;
  if (!toolchain_run_wait(argv, &status) || status != 0) return 0;
  // Only the first 8191 bytes are searched, so tag_name must appear within them.
  bool read = read_file(file, 8191, text);
  unlink(file);
  if (!read) return 0;
  toolchain_json_string(text.c_str(), "tag_name", want, sizeof want);
  if (!toolchain_version_newer(have, want)) return 0;
  if (installed && installed_size > 0) snprintf(installed, static_cast<size_t>(installed_size), "%s", have);
  if (latest && latest_size > 0) snprintf(latest, static_cast<size_t>(latest_size), "%s", want);
  return 1;
}

void toolchain_set_release(const char *archive, const char *download_url, const char *release_url,
                           const char *sha256_hex) {
  // Null and empty differ here: an empty text replaces the value.
  if (archive) g_archive = archive;
  if (download_url) g_download_url = download_url;
  if (release_url) g_release_url = release_url;
  if (sha256_hex) g_sha256 = sha256_hex;
}

void toolchain_restore_release(void) {
  g_archive = SKV_TOOLCHAIN_ARCHIVE;
  g_download_url = SKV_TOOLCHAIN_DOWNLOAD_URL;
  g_release_url = SKV_TOOLCHAIN_RELEASE_URL;
  g_sha256 = SKV_TOOLCHAIN_SHA256;
}
