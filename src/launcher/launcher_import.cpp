// File helpers shared by the launcher's save, pak and patch operations,
// and the atomic import (see launcher_import.h).
#include "launcher/launcher_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "platform/fs.h"
#include "util/atomic_file.h"
#include "util/player_file.h"
#include "util/text_util.h"

namespace {

constexpr size_t kCopyPiece = 8192;
constexpr size_t kImportNameMax = 600;  // temporary and backup names stay below this

// One UTF-8 sequence at s: its code point and length, or 0 when invalid.
int DecodeUtf8(const unsigned char *s, uint32_t *cp) {
  unsigned char c = s[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (!n) return 0;
  uint32_t v = c & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    v = v << 6 | (s[i] & 0x3F);
  }
  *cp = v;
  return n;
}

// The file opens and holds at least one byte.
bool HoldsBytes(const char *path) {
  if (!path || !path[0]) return false;
  FILE *f = OpenRegularFile(path);
  if (!f) return false;
  bool any = fgetc(f) != EOF;
  fclose(f);
  return any;
}

// A path given: its bytes name the file (this system converts no names).
bool Utf8Path(const char *path) {
  if (!path || !path[0]) {
    errno = EINVAL;
    return false;
  }
  return true;
}

// Copies the open descriptor in into the write out in 8192-byte pieces.
bool CopyInto(int in, AtomicFile *out) {
  uint8_t buf[kCopyPiece];
  for (;;) {
    ssize_t n = g_platform_fs.read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!ovrane_atomic_file_write(out, buf, static_cast<size_t>(n))) return false;
  }
}

}  // namespace

extern "C" {

wchar_t *lm_native_save_path_wide(const char *utf8) {
  if (!utf8 || !platform_fs_valid_utf8(utf8)) {
    errno = EINVAL;
    return nullptr;
  }
  size_t len = strlen(utf8);
  wchar_t *out = static_cast<wchar_t *>(malloc((len + 1) * sizeof(wchar_t)));
  if (!out) {
    errno = ENOMEM;
    return nullptr;
  }
  size_t o = 0;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8);
  while (*s) {
    uint32_t cp;
    int n = DecodeUtf8(s, &cp);
    if (!n) {  // platform_fs_valid_utf8 already refused this; kept for safety
      free(out);
      errno = EINVAL;
      return nullptr;
    }
    out[o++] = static_cast<wchar_t>(cp);
    s += n;
  }
  out[o] = 0;
  return out;
}

int lm_remove_utf8(const char *path) {
  if (!Utf8Path(path)) return 0;
  return g_platform_fs.unlink(path) == 0;
}

int lm_copy_open_files(FILE *in, FILE *out) {
  if (!in || !out) {
    if (in) fclose(in);
    if (out) fclose(out);
    return 0;
  }
  bool ok = true;
  char buf[kCopyPiece];
  for (;;) {
    size_t n = fread(buf, 1, sizeof buf, in);
    if (n && fwrite(buf, 1, n, out) != n) {
      ok = false;
      break;
    }
    if (n < sizeof buf) {
      if (ferror(in)) ok = false;
      break;
    }
  }
  if (fclose(in) != 0) ok = false;
  if (fclose(out) != 0) ok = false;
  return ok;
}

int lm_read_whole_file(const char *path, uint8_t **data, size_t *size) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  // Every refusal leaves errno telling why: callers show it.
  if (!data || !size) return errno = EINVAL, 0;
  if (!Utf8Path(path)) return errno = EINVAL, 0;
  // A file picked by mistake (a disc image, a video) must not make the
  // launcher allocate gigabytes: the project's whole-file cap applies.
  uint8_t *buf = platform_fs_read_alloc(path, kReadWholeFileMax, "an imported file", size, nullptr);
  if (!buf) {
    if (errno == ESPIPE || errno == ENODEV) errno = EINVAL;  // what callers know for "not a file"
    return 0;
  }
  *data = buf;
  return 1;
}

void safe_copy(char *dst, size_t capacity, const char *text) {
  if (!dst || !capacity) return;
  snprintf(dst, capacity, "%s", text ? text : "");
}

void lm_inspect_tpak(LauncherModel *m, int port) {
  if (!m || port < 0 || port >= 4) return;
  memset(m->tpak_info[port], 0, sizeof m->tpak_info[port]);
  m->tpak_inspected[port] = 0;
  const char *rom = m->settings.tpak_rom_path[port], *save = m->settings.tpak_save_path[port];
  if (m->desc.transfer_pak_offered) {
    m->tpak_rom_readable[port] = HoldsBytes(rom);
    m->tpak_save_readable[port] = HoldsBytes(save);
  }
  if (m->desc.pak_inspect && rom[0]) {
    uint8_t record[sizeof m->tpak_info[port]] = {};
    if (m->desc.pak_inspect(rom, save[0] ? save : nullptr, record)) {
      memcpy(m->tpak_info[port], record, sizeof record);
      m->tpak_inspected[port] = 1;
    }
  }
}

int lm_import_file_atomic(const char *source, const char *target) {
  if (!Utf8Path(source) || !Utf8Path(target)) return 0;
  // A target the user made read-only is theirs to keep as it is.
  if (PlayerFileCheck(target) == kPlayerFileReadOnly) {
    errno = EACCES;
    return 0;
  }
  // The backup sits beside the name the caller gave, where the game's own
  // battery writes keep theirs.
  char bak[kImportNameMax + 16];
  int n = snprintf(bak, sizeof bak, "%s.bak", target);
  if (n < 0 || static_cast<size_t>(n) >= kImportNameMax) {
    errno = ENAMETOOLONG;
    return 0;
  }
  // Opened without waiting, and only a regular file is copied: a FIFO or a
  // device picked by mistake would hold the copy for ever.
  int in = platform_fs_open_input(source);
  if (in < 0) {
    if (errno == ESPIPE || errno == ENODEV) errno = EINVAL;
    return 0;
  }
  // The copy goes through the durable write: a temporary file of this
  // import's own (never a fixed name another copy's import may hold) beside
  // the file the save names -- through a link, the file it names, the link
  // staying -- with the replaced file's permission bits, forced to the disk
  // and renamed over it only once the backup is whole.  Every failure below
  // leaves errno as the failing step set it, for the caller to tell.
  AtomicFile *out = ovrane_atomic_file_begin(target, UINT64_MAX);
  if (!out) {
    const int e = errno;
    g_platform_fs.close(in);
    errno = e;
    return 0;
  }
  const bool copied = CopyInto(in, out);
  int e = errno;
  if (g_platform_fs.close(in) != 0 && copied) e = errno;
  else if (copied) e = 0;
  if (e) {
    ovrane_atomic_file_abort(out);
    errno = e;
    return 0;
  }
  // The backup is a whole copy put in place in one rename, as private as
  // the file it copies.
  struct stat cur;
  if (stat(target, &cur) == 0) {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    if (!S_ISREG(cur.st_mode)) errno = EISDIR;
    bool backed = S_ISREG(cur.st_mode) && lm_read_whole_file(target, &bytes, &size) &&
                  ovrane_atomic_file_store_with_mode(bak, bytes, size, unsigned(cur.st_mode & 07777));
    e = errno;
    free(bytes);
    if (!backed) {
      ovrane_atomic_file_abort(out);
      errno = e;
      return 0;
    }
  } else if (errno != ENOENT) {
    e = errno;
    ovrane_atomic_file_abort(out);
    errno = e;
    return 0;
  }
  // rename(2) replaces the target in one step: there is no moment without it.
  return ovrane_atomic_file_commit(out);
}

}  // extern "C"
