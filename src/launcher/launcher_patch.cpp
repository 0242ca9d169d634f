// ROM patches and the patched-ROM cache (see launcher_patch.h).
//
// Every offset, size and count comes from the patch file, so each is
// checked in 64-bit arithmetic against the patch, the source and
// kRomPatchMaxOutput before it is used.
#include "launcher/launcher_patch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_import.h"
#include "launcher/launcher_local.h"
#include "launcher/launcher_select.h"
#include "launcher/launcher_model.h"
#include "machine/cart.h"
#include "platform/fs.h"
#include "util/atomic_file.h"
#include "util/digest.h"
#include "util/text_util.h"

using launcher_local::Copy;
using launcher_local::CopyPath;
using launcher_local::LongPathNotice;

namespace {

static_assert(uint64_t(kRomPatchMaxOutput) == kBpsMaxTarget, "one output cap for both patch formats");

uint32_t Be(const uint8_t *p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

void Sha1Hex(const uint8_t *data, size_t size, char out[41]) {
  uint8_t d[20];
  snes_sha1_compute(data, size, d);
  for (int i = 0; i < 20; ++i) snprintf(out + 2 * i, 3, "%02x", d[i]);
}

// Reads the ROM and the patch whole; false (nothing held) when either fails.
bool ReadPair(const char *rom, const char *patch, uint8_t **r, size_t *rn, uint8_t **p, size_t *pn) {
  if (!lm_read_whole_file(rom, r, rn)) return false;
  if (lm_read_whole_file(patch, p, pn)) return true;
  free(*r);
  *r = nullptr;
  return false;
}

void SetStatus(LauncherModel *m, const char *text) { Copy(m->rom_patch_status, text); }

}  // namespace

extern "C" {

int ips_detect_format(const uint8_t *patch, size_t size) {
  if (!patch) return 0;
  if (size >= 5 && !memcmp(patch, "PATCH", 5)) return 1;
  if (size >= 5 && !memcmp(patch, "IPS32", 5)) return 2;
  if (size >= 4 && !memcmp(patch, "BPS1", 4)) return 3;
  return 0;
}

int rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                    uint8_t **out, size_t *out_size) {
  switch (ips_detect_format(patch, patch_size)) {
    case 1:
    case 2: return ips_apply(source, source_size, patch, patch_size, out, out_size);
    case 3: return bps_apply(source, source_size, patch, patch_size, out, out_size);
    default: return 0;
  }
}

int ips_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
              size_t *out_size) {
  if (!out || !out_size || !patch || patch_size <= 4 || (!source && source_size)) return 0;
  *out = nullptr;
  *out_size = 0;
  bool wide = patch_size >= 5 && !memcmp(patch, "IPS32", 5);
  if (!wide && memcmp(patch, "PATCH", 5)) return 0;
  const int offset_bytes = wide ? 4 : 3;
  const char *marker = wide ? "EEOF" : "EOF";
  const size_t marker_len = wide ? 4 : 3;
  if (patch_size < 5 + marker_len) return 0;
  if (source_size > size_t(kRomPatchMaxOutput)) return 0;

  size_t cap = source_size ? source_size : 4096;
  size_t len = source_size;
  uint8_t *buf = static_cast<uint8_t *>(malloc(cap));
  if (!buf) return 0;
  if (source_size) memcpy(buf, source, source_size);

  size_t p = 5;
  for (;;) {
    size_t left = patch_size - p;
    if (left >= marker_len && !memcmp(patch + p, marker, marker_len)) break;
    if (left < size_t(offset_bytes)) break;  // ends at a record boundary: accepted
    if (left < size_t(offset_bytes) + 2) goto fail;
    uint64_t at = Be(patch + p, offset_bytes);
    uint32_t size = Be(patch + p + offset_bytes, 2);
    p += offset_bytes + 2;
    bool run = size == 0;
    uint32_t count = size;
    if (run) {
      if (patch_size - p < 3) goto fail;
      count = Be(patch + p, 2);
    } else if (patch_size - p < size) {
      goto fail;
    }
    uint64_t end = at + count;
    // A 4-byte offset can name any place up to 4 GiB: refuse before
    // allocating rather than zero and hash gigabytes for one record.
    if (end > uint64_t(kRomPatchMaxOutput)) goto fail;
    if (end > cap) {
      size_t grown = cap;
      while (grown < end) grown *= 2;
      uint8_t *bigger = static_cast<uint8_t *>(realloc(buf, grown));
      if (!bigger) goto fail;
      buf = bigger;
      cap = grown;
    }
    if (end > len) {
      memset(buf + len, 0, end - len);
      len = end;
    }
    if (run) {
      memset(buf + at, patch[p + 2], count);
      p += 3;
    } else {
      memcpy(buf + at, patch + p, size);
      p += size;
    }
  }
  *out = buf;
  *out_size = len;
  return 1;
fail:
  free(buf);
  return 0;
}

int bps_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
              size_t *out_size) {
  if (!out || !out_size) return 0;
  *out = nullptr;
  *out_size = 0;
  // The cartridge's decoder answers these cases the same way; it is given
  // the launcher's output cap and allows metadata.
  uint8_t *image = nullptr;
  size_t size = 0;
  if (snes_rom_patch_apply_bps(source, source_size, patch, patch_size, size_t(kRomPatchMaxOutput), 1, &image,
                               &size) != kRomPatchOk)
    return 0;
  *out = image;
  *out_size = size;
  return 1;
}

void launcher_model_set_rom_patch(LauncherModel *m, const char *path) {
  if (!m || !m->desc.rom_patch_offered) return;
  if (!CopyPath(m->settings.rom_patch_path, path)) {
    Copy(m->rom_patch_status, LongPathNotice(path, sizeof m->settings.rom_patch_path).c_str());
    return;
  }
  m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] != 0;
  m->patched_rom_path[0] = m->patched_rom_sha1[0] = m->rom_patch_status[0] = 0;
}

void launcher_model_clear_rom_patch(LauncherModel *m) {
  if (!m) return;
  OvraneLauncherCSettings &s = m->settings;
  s.rom_patch_enabled = 0;
  s.rom_patch_path[0] = s.rom_patch_source_path[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = 0;
  m->patched_rom_path[0] = m->patched_rom_sha1[0] = m->rom_patch_status[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel *m) {
  if (!m || !m->desc.rom_patch_offered) return;
  if (m->settings.rom_patch_path[0]) {
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = 0;
    m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
  } else {
    SetStatus(m, "Select a patch file first.");
    m->settings.rom_patch_enabled = 0;
  }
}

int launcher_model_prepare_rom_patch(LauncherModel *m) {
  if (!m) return 1;
  OvraneLauncherCSettings &s = m->settings;
  if (!m->desc.rom_patch_offered || !s.rom_patch_enabled) {
    m->patched_rom_path[0] = m->patched_rom_sha1[0] = 0;
    snprintf(s.rom_patch_source_path, sizeof s.rom_patch_source_path, "%.511s", m->rom_path);
    s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = 0;
    return 1;
  }
  if (!m->rom_selected || m->rom_verdict != 1 || !m->rom_sha1[0]) {
    SetStatus(m, "The source ROM must verify before applying a patch.");
    return 0;
  }
  // Its label names no file to read: a file of that name is not it.
  if (launcher_model_rom_is_builtin(m)) {
    SetStatus(m, "The game built into the program cannot be patched.");
    return 0;
  }
  const char *dir = m->desc.patched_rom_cache_dir;
  if (!s.rom_patch_path[0] || !dir || !dir[0]) {
    SetStatus(m, "Patch file or cache directory is unavailable.");
    return 0;
  }
  uint8_t *rom = nullptr, *patch = nullptr, *image = nullptr;
  size_t rom_size = 0, patch_size = 0, image_size = 0;
  if (!ReadPair(m->rom_path, s.rom_patch_path, &rom, &rom_size, &patch, &patch_size)) {
    SetStatus(m, "Could not read the source ROM or patch file.");
    return 0;
  }
  int ok = rom_patch_apply(rom, rom_size, patch, patch_size, &image, &image_size);
  free(rom);
  if (!ok) {
    free(patch);
    SetStatus(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    return 0;
  }
  char patch_sha[41], image_sha[41];
  Sha1Hex(patch, patch_size, patch_sha);
  free(patch);
  Sha1Hex(image, image_size, image_sha);
  const char *expected = m->desc.expected_patched_sha1;
  if (expected && expected[0] && strcmp(expected, image_sha)) {
    free(image);
    SetStatus(m, "This executable was built for a different patch release.");
    return 0;
  }
  snprintf(s.rom_patch_crc32, sizeof s.rom_patch_crc32, "%08x", crc32_compute(image, image_size));

  const char *name = launcher_local::FileName(m->rom_path);
  const char *dot = strrchr(name, '.');
  const char *ext = dot && strlen(dot) <= 12 ? dot : ".rom";
  size_t dn = strlen(dir);
  const char *sep = dir[dn - 1] == '/' || dir[dn - 1] == '\\' ? "" : "/";
  char cache[600];
  int n = snprintf(cache, sizeof cache, "%s%s%s-%s%s", dir, sep, m->rom_sha1, patch_sha, ext);
  // The temporary name is "<cache>.tmp..." and must fit the platform's
  // names as well as the cache path does.
  if (n < 0 || n >= 512 || n + 4 >= 520) {
    free(image);
    SetStatus(m, "The patched-ROM cache path is too long.");
    return 0;
  }
  // The durable writer keeps the old cache file until the rename replaces
  // it in one step, and removes its temporary file on any failure.  The
  // cache name is the launcher's own: a link planted there is refused,
  // never followed to rewrite the file it names.
  AtomicFile *f = ovrane_atomic_file_begin_nofollow(cache, image_size);
  if (!f || !ovrane_atomic_file_write(f, image, image_size)) {
    ovrane_atomic_file_abort(f);
    free(image);
    SetStatus(m, "Could not write the patched-ROM cache.");
    return 0;
  }
  free(image);
  if (!ovrane_atomic_file_commit(f)) {
    SetStatus(m, "Could not publish the patched-ROM cache.");
    return 0;
  }
  snprintf(m->patched_rom_path, sizeof m->patched_rom_path, "%.511s", cache);  // under 512 by the check above
  Copy(m->patched_rom_sha1, image_sha);
  Copy(s.rom_patch_sha1, image_sha);
  snprintf(s.rom_patch_source_path, sizeof s.rom_patch_source_path, "%.511s", m->rom_path);
  SetStatus(m, "Patch prepared and checksum-verified.");
  return 1;
}

void launcher_model_apply_msu1_patch(LauncherModel *m) {
  if (!m || !m->msu1_patch_pending || !m->rom_selected || launcher_model_rom_is_builtin(m)) return;
  const char *patch_file = m->desc.msu1_patch_file;
  if (!patch_file || !patch_file[0]) return;
  uint8_t *rom = nullptr, *patch = nullptr, *image = nullptr;
  size_t rom_size = 0, patch_size = 0, image_size = 0;
  if (!ReadPair(m->rom_path, patch_file, &rom, &rom_size, &patch, &patch_size)) return;
  int ok = ips_apply(rom, rom_size, patch, patch_size, &image, &image_size);
  free(rom);
  free(patch);
  if (!ok) {
    fprintf(stderr, "launcher: IPS patch failed (%s)\n", QuotedPath(patch_file).c_str());
    return;
  }
  const char *name = launcher_local::FileName(m->rom_path);
  const char *dot = strrchr(name, '.');
  int folder_len = static_cast<int>(name - m->rom_path);
  int stem_len = static_cast<int>(dot ? dot - name : static_cast<long>(strlen(name)));
  char target[600];
  int n = snprintf(target, sizeof target, "%.*s%.*s.msu1%s", folder_len, m->rom_path, stem_len, name,
                   dot ? dot : "");
  // The patched ROM becomes the game file: a name the launcher cannot hold
  // whole is refused before anything is written.
  if (n < 0 || static_cast<size_t>(n) >= sizeof m->rom_path) {
    free(image);
    fprintf(stderr, "launcher: the MSU-1 patched ROM's name would be %d bytes long; at most %zu fit: %s\n", n,
            sizeof m->rom_path - 1, QuotedPath(m->rom_path).c_str());
    return;
  }
  // Written beside the ROM through a temporary file: a short write must
  // not leave a cut image over an earlier good one.  The name is one the
  // launcher makes: a link there (game.msu1.sfc naming game.sfc, to match a
  // pack) is refused, so the chosen dump is never rewritten through it.
  AtomicFile *f = ovrane_atomic_file_begin_nofollow(target, image_size);
  if (!f) {
    free(image);
    fprintf(stderr, "launcher: cannot write %s: %s\n", QuotedPath(target).c_str(),
            platform_fs_output_reason(errno));
    return;
  }
  ok = ovrane_atomic_file_write(f, image, image_size);
  free(image);
  if (!ok) {
    const int error = errno;
    ovrane_atomic_file_abort(f);
    fprintf(stderr, "launcher: short write to %s: %s\n", QuotedPath(target).c_str(), platform_fs_output_reason(error));
    return;
  }
  if (!ovrane_atomic_file_commit(f)) {
    fprintf(stderr, "launcher: short write to %s: %s\n", QuotedPath(target).c_str(),
            platform_fs_output_reason(errno));
    return;
  }
  fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", QuotedPath(target).c_str());
  m->msu1_patch_handled = 1;
  launcher_model_set_rom(m, target);
}

void launcher_model_skip_msu1_patch(LauncherModel *m) {
  if (!m || !m->msu1_patch_pending) return;
  m->msu1_patch_pending = 0;
  m->msu1_patch_handled = 1;
}

}  // extern "C"
