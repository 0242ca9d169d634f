// Map: the tree walk, the sort key, the store-only writer, the digest memo,
// then the three exported entries (digest, export, install of a received
// archive).
#include "mods/mod_package.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mods/mod_manifest.h"
#include "mods/mod_paths.h"
#include "mods/mod_runtime_local.h"
#include "mods/mod_state.h"
#include "mods/mod_validate.h"
#include "platform/fs.h"
#include "util/digest.h"
#include "util/text_util.h"

namespace DIDEDiroro {

namespace fs = std::filesystem;

namespace {

// These limits also keep the ZIP fields in range: 4,096 files fit the 16-bit entry counts, 256 MiB
// fits the 32-bit sizes and offsets, and 512 bytes fit the 16-bit name length. Raising one means
// checking its field again.
constexpr size_t kMaxFiles = 4096;
constexpr uint64_t kMaxArchive = 268435456;  // 256 MiB, per file and in all
constexpr size_t kMaxName = 512;

// Returns false in every case, so a caller can store the text and leave in one statement; error
// may be null.
bool fail(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

bool walk_failed(std::string *error, int err) {
  return fail(error, std::string("cannot walk the package: ") + std::strerror(err));
}

// The UTF-16 code units of one valid UTF-8 component.  Sorting on these
// instead of bytes puts U+10000 and above (surrogates D800-DFFF) before
// U+E000-U+FFFF, as a Windows peer sorts the same names.
std::u16string utf16_units(const std::string &text) {
  // Decodes each character to a code point, then writes one unit or a surrogate pair. U+1F600
  // minus 0x10000 is 0xF600, whose upper bits give D83D and lower ten bits DE00.
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = uint8_t(text[i]);
    uint32_t cp;
    size_t n;
    // The lead byte alone decides the length, with no check of its own, so the text must already
    // have passed the UTF-8 test as it does in sort_key.
    if (b < 0x80) cp = b, n = 1;
    else if (b < 0xE0) cp = b & 0x1F, n = 2;
    else if (b < 0xF0) cp = b & 0x0F, n = 3;
    else cp = b & 0x07, n = 4;
    // The second bound keeps the read inside the string even when the last character is cut short.
    for (size_t k = 1; k < n && i + k < text.size(); k++) cp = cp << 6 | (uint8_t(text[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

// One file found by the walk, with its sort key worked out once so that sorting does not decode
// names at every comparison.
struct TreeFile {
  fs::path full;                     // as the walk joined it
  std::vector<std::u16string> key;   // components as UTF-16 (bytes when not UTF-8)
};

// Empty components are kept, so "a//b" gives "a", "" and "b"; safe_name relies on that to refuse
// doubled, leading and trailing slashes.
std::vector<std::string> components(const std::string &name) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    out.push_back(name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

// Comparing component by component differs from comparing whole names: "a/b" sorts before "a-b"
// because "a" is a prefix of "a-b", though '-' is a lower byte than '/'.
std::vector<std::u16string> sort_key(const std::string &name) {
  std::vector<std::u16string> key;
  const bool utf8 = platform_fs_valid_utf8(name.c_str()) != 0;
  for (const std::string &c : components(name)) {
    if (utf8) key.push_back(utf16_units(c));
    else key.emplace_back(c.begin(), c.end());  // refused later; any stable order will do
  }
  return key;
}

// The name a walked path gets in the archive.
std::string archive_name(const fs::path &top, const fs::path &full) {
  // Purely textual, with no links resolved, so a packed link is stored under its own name and not
  // under its target's.
  return full.lexically_relative(top).generic_string();
}

// A link is packed only when what it finally names is a regular file inside
// the package folder (`top_real`, resolved).  0 skip, 1 pack, -1 refuse.
int link_verdict(const fs::path &link, const std::string &top_real, int &err) {
  // There is a fourth result, -2: a real failure, with its cause in err, that ends the walk. stat
  // follows the link, so the type tested below is that of the final target.
  struct stat st;
  const std::string io = ModPaths::for_io(link).string();
  if (stat(io.c_str(), &st) != 0) {
    err = errno;
    // Leading nowhere (or round in circles) is no file: skipped.
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? 0 : -2;
  }
  if (!S_ISREG(st.st_mode)) return 0;
  char *resolved = realpath(io.c_str(), nullptr);
  if (!resolved) {
    err = errno;
    return -2;
  }
  const std::string target = resolved;
  std::free(resolved);
  // The trailing slash stops a sibling from matching: with the top at "/m/ab", a target in
  // "/m/abc" does not start with "/m/ab/". The root already ends in a slash and must not get a
  // second one.
  const std::string prefix = top_real == "/" ? top_real : top_real + "/";
  return target.compare(0, prefix.size(), prefix) == 0 ? 1 : -1;
}

// Every regular file below top, depth first; folder links are not entered.
bool walk(const fs::path &top, std::vector<TreeFile> &files, std::string *error) {
  std::error_code ec;
  // An explicit stack replaces recursion, so deep folders cost heap and not call stack. The order
  // found here does not matter because zip_store_tree sorts the result.
  std::vector<fs::path> stack{top};
  std::string top_real;
  bool first = true;
  while (!stack.empty()) {
    const fs::path dir = stack.back();
    stack.pop_back();
    const std::vector<fs::path> list = ModPaths::entries(dir, ec);
    if (ec) return walk_failed(error, ec.value());
    // The top is resolved once, after its listing has worked, since link_verdict compares against
    // a path without links.
    if (first) {
      char *resolved = realpath(ModPaths::for_io(top).c_str(), nullptr);
      if (!resolved) return walk_failed(error, errno);
      top_real = resolved;
      std::free(resolved);
      first = false;
    }
    for (const fs::path &entry : list) {
      struct stat st;
      // lstat reports the link itself. With stat, a link to a folder would look like a folder and
      // be entered, and could lead outside the package or round in a loop.
      if (lstat(ModPaths::for_io(entry).c_str(), &st) != 0) return walk_failed(error, errno);
      // Folders are only queued and never recorded, so an empty folder leaves no trace in the
      // archive or its digest.
      if (S_ISDIR(st.st_mode)) {
        stack.push_back(entry);
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        int err = 0;
        const int verdict = link_verdict(entry, top_real, err);
        if (verdict == -2) return walk_failed(error, err);
        if (verdict == -1) return fail(error, "unsafe path in package: " + archive_name(top, entry));
        if (verdict == 0) continue;
      } else if (!S_ISREG(st.st_mode)) {
        continue;  // FIFO, device, socket: never opened
      }
      files.push_back({entry, sort_key(archive_name(top, entry))});
    }
  }
  return true;
}

// Accepts a name only if it is relative, valid UTF-8, at most kMaxName bytes long, and free of
// empty, "." and ".." components.
bool safe_name(const std::string &name) {
  if (name.empty() || name.size() > kMaxName) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  // Setting bit 0x20 folds 'A'-'Z' onto 'a'-'z', so "C:x" and "c:x" are both refused as drive
  // paths.
  if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) return false;
  if (!platform_fs_valid_utf8(name.c_str())) return false;
  for (const std::string &c : components(name))
    if (c.empty() || c == "." || c == "..") return false;
  return true;
}

// What the central directory must repeat about a file already written; offset is where its local
// header starts.
struct Written {
  std::string name;
  uint32_t crc = 0;
  uint32_t length = 0;
  uint32_t offset = 0;
};

void put_name(std::vector<uint8_t> &out, const std::string &name) { out.insert(out.end(), name.begin(), name.end()); }

// The fields a local and a central header share, from "version needed" to
// the extra field length.
void put_common(std::vector<uint8_t> &out, const Written &w) {
  // Time and date are fixed at zero, so the same names and contents give the same bytes, and the
  // same digest, whenever they are packed.
  put16(out, 20);  // version needed to extract
  put16(out, 0);   // flags
  put16(out, 0);   // stored
  put16(out, 0);   // time
  put16(out, 0);   // date
  put32(out, w.crc);
  // The length goes out twice, as compressed and as uncompressed size, which are equal for stored
  // data.
  put32(out, w.length);
  put32(out, w.length);
  put16(out, uint16_t(w.name.size()));
  put16(out, 0);  // extra field length
}

}  // namespace

std::string sha256_hex(const void *data, size_t length) {
  uint8_t digest[32];
  ovmod_sha256_compute(data, length, digest);
  return hex32(digest);
}

// Writes the sorted files as stored entries, then the central directory, then the end record. One
// file "a" of 3 bytes takes 30 + 1 + 3 = 34 bytes, its central entry 46 + 1 = 47 and the end
// record 22, 103 in all. On false, out may hold a partly built archive and must not be used.
bool zip_store_tree(const fs::path &directory, std::vector<uint8_t> &out, std::string *error) {
  out.clear();
  std::vector<TreeFile> files;
  if (!walk(directory, files, error)) return false;
  if (files.empty()) return fail(error, "package directory is empty");
  // A directory listing has no fixed order, so without this sort equal packages could give
  // different digests.
  std::sort(files.begin(), files.end(), [](const TreeFile &a, const TreeFile &b) { return a.key < b.key; });
  if (files.size() > kMaxFiles) return fail(error, "package has too many files");

  std::vector<Written> written;
  written.reserve(files.size());
  std::vector<uint8_t> bytes;
  for (const TreeFile &f : files) {
    const fs::path rel = f.full.lexically_relative(directory);
    if (rel.empty()) return fail(error, "cannot relativize " + f.full.string());
    Written w;
    w.name = rel.generic_string();
    if (!safe_name(w.name)) return fail(error, "unsafe path in package: " + w.name);
    if (!read_file(f.full, bytes, error)) return false;
    // out already includes the headers written so far, so they count towards the limit; the sum is
    // taken in 64 bits and tested before the file is appended.
    if (uint64_t(out.size()) + bytes.size() > kMaxArchive) return fail(error, "package exceeds the archive size limit");
    w.crc = crc32_compute(bytes.data(), bytes.size());
    w.length = uint32_t(bytes.size());
    // Must be taken before the local header is appended, as the central entry points at the header
    // and not at the data.
    w.offset = uint32_t(out.size());
    put32(out, 0x04034B50);
    put_common(out, w);
    put_name(out, w.name);
    out.insert(out.end(), bytes.begin(), bytes.end());
    written.push_back(std::move(w));
  }
  // Fixes the start of the central directory before its first entry; the size below is measured
  // from here.
  const uint32_t central = uint32_t(out.size());
  for (const Written &w : written) {
    put32(out, 0x02014B50);
    put16(out, 20);  // version made by
    put_common(out, w);
    put16(out, 0);  // comment length
    put16(out, 0);  // disk number start
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, w.offset);
    put_name(out, w.name);
  }
  const uint32_t central_size = uint32_t(out.size()) - central;
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  // The count appears twice, for this disk and for all disks, which are the same in a one-part
  // archive.
  put16(out, uint16_t(written.size()));
  put16(out, uint16_t(written.size()));
  put32(out, central_size);
  put32(out, central);
  put16(out, 0);
  return true;
}

// Packs an installed version and hashes the archive, remembering the result under "id@version". An
// empty remembered digest stands for a failed attempt and returns false without packing again.
bool package_digest(Runtime &runtime, const std::string &id, const std::string &version, std::string &digest) {
  const std::string key = id + "@" + version;
  auto memo = runtime.digest_cache.find(key);
  // A hit is answered without looking at the folder, so the digest stays the same for as long as
  // the entry remains in digest_cache.
  if (memo != runtime.digest_cache.end()) {
    digest = memo->second;
    return !digest.empty();
  }
  // Recorded first: a version that cannot be packed is tried once.
  runtime.digest_cache[key].clear();
  digest.clear();
  const Package *p = installed_package(runtime, id, version);
  std::vector<uint8_t> archive;
  // No error text is asked for, because callers of this function only learn whether a digest
  // exists.
  if (!p || !zip_store_tree(p->directory, archive, nullptr)) return false;
  digest = sha256_hex(archive.data(), archive.size());
  runtime.digest_cache[key] = digest;
  return true;
}

}  // namespace DIDEDiroro

using namespace DIDEDiroro;

namespace {

void clear(char *buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;
}

// A null or zero-sized buffer means the caller does not want that output, which is not an error.
bool wanted(const char *buffer, size_t size) { return buffer && size; }

// Returns 0, the failure value of the exported functions, so that storing the text and leaving is
// one statement.
int refused(const std::string &text, char *error, size_t error_size) {
  copy_error_text(text, error, error_size);
  return 0;
}

// Writes the received bytes to a fresh file; false leaves no file behind,
// with *why set.
bool write_incoming(const fs::path &path, const void *bytes, uint32_t length, std::string *why) {
  const std::string io = ModPaths::for_io(path).string();
  // The name is new: anything planted there (a pipe that would hold the
  // install, a link that would carry the package outside) is refused.
  const int fd = platform_fs_open_output(io.c_str(), kPlatformFsOutNew);
  if (fd < 0) {
    *why = platform_fs_output_reason(errno);
    return false;
  }
  const bool wrote = platform_fs_write_all(fd, bytes, length) != 0;
  // errno is saved before the close, which could overwrite it.
  int err = wrote ? 0 : errno;
  // Some write errors only show at close, so a failed close counts as a failed write; an earlier
  // error is kept as the first cause.
  if (g_platform_fs.close(fd) != 0 && !err) err = errno;
  if (!err) return true;
  // A partial file is removed by the name it was created under, which is ours because the open
  // accepts only a new file.
  g_platform_fs.unlink(io.c_str());
  *why = strerror(err);
  return false;
}

}  // namespace

extern "C" int snes_mod_runtime_package_digest_c(const char *package, const char *version, char *digest,
                                                 size_t digest_size) {
  return guarded("snes_mod_runtime_package_digest_c", 0, [&] {
    clear(digest, digest_size);
    Runtime &rt = state();
    if (!rt.initialized || !package) return 0;
    std::string chosen = version ? version : "";
    // A null or empty version means the selected one. It is copied into chosen so that the call
    // below has one form for both cases.
    if (chosen.empty()) {
      const Package *p = selected_package(rt, package);
      if (!p) return 0;
      chosen = p->version;
    }
    std::string text;
    if (!package_digest(rt, package, chosen, text)) return 0;
    if (wanted(digest, digest_size)) {
      // A digest needs 64 digits and a NUL, 65 bytes. A smaller buffer fails the call, since
      // copy_error_text would quietly cut the digest short.
      if (digest_size < text.size() + 1) return 0;
      copy_error_text(text, digest, digest_size);
    }
    return 1;
  });
}

extern "C" int snes_mod_runtime_export_package_c(const char *package, const char *version, void **block,
                                                 uint32_t *length, char *digest, size_t digest_size, char *error,
                                                 size_t error_size) {
  return guarded("snes_mod_runtime_export_package_c", 0, [&] {
    clear(digest, digest_size);
    clear(error, error_size);
    // Outputs are reset before the arguments are judged, so a refused call leaves a null block and
    // a zero length and not the caller's old values.
    if (block) *block = nullptr;
    if (length) *length = 0;
    if (!package || !version || !block || !length) return refused("bad arguments", error, error_size);
    Runtime &rt = state();
    if (!rt.initialized) return refused("mod runtime is not initialized", error, error_size);
    // Asked separately so that the message can tell an unknown package from a known one that lacks
    // this version.
    if (!rt.packages.count(package)) return refused(std::string("not installed: ") + package, error, error_size);
    const Package *p = installed_package(rt, package, version);
    if (!p) return refused(std::string(package) + " is not installed at version " + version, error, error_size);
    std::vector<uint8_t> archive;
    std::string message;
    // Packs afresh and does not use digest_cache, so the digest returned describes exactly the
    // bytes handed out.
    if (!zip_store_tree(p->directory, archive, &message))
      return refused(message.empty() ? "could not pack the package" : message, error, error_size);
    const std::string text = sha256_hex(archive.data(), archive.size());
    if (wanted(digest, digest_size)) {
      if (digest_size < 65) return refused("digest buffer too small", error, error_size);
      copy_error_text(text, digest, digest_size);
    }
    // The block outlives this call and crosses a C interface, so it is copied from the vector to
    // the C heap; the caller owns it and releases it with free.
    void *copy = std::malloc(archive.empty() ? 1 : archive.size());
    if (!copy) {
      // The digest was already written, so it is taken back: a failed export leaves none behind.
      clear(digest, digest_size);
      return refused("out of memory packing the package", error, error_size);
    }
    if (!archive.empty()) std::memcpy(copy, archive.data(), archive.size());
    *block = copy;
    *length = uint32_t(archive.size());
    return 1;
  });
}

extern "C" int snes_mod_runtime_install_blob_c(const void *bytes, uint32_t length, const char *digest, char *package,
                                               size_t package_size, char *version, size_t version_size, char *error,
                                               size_t error_size) {
  return guarded("snes_mod_runtime_install_blob_c", 0, [&] {
    clear(package, package_size);
    clear(version, version_size);
    clear(error, error_size);
    if (!bytes || length == 0) return refused("nothing was received", error, error_size);
    if (!digest || !digest[0])
      return refused("refusing to install without a digest to check against", error, error_size);
    Runtime &rt = state();
    if (!rt.initialized) return refused("mod runtime is not initialized", error, error_size);
    // The bytes are checked in memory before anything reaches the disk. Case is ignored because
    // the given digest may use upper-case hex while sha256_hex writes lower case.
    if (!StringEqualsNoCase(sha256_hex(bytes, length).c_str(), digest))
      return refused(
          "the package that arrived is not the one the host sent (digest mismatch); nothing was installed", error,
          error_size);

    std::error_code ec;
    ModPaths::create_directories(rt.root, ec);  // a failure shows when the file is created
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long long ns = (unsigned long long)now.tv_sec * 1000000000ull + (unsigned long long)now.tv_nsec;
    // The nanosecond count makes a clash of names unlikely; if one happens, the open in
    // write_incoming refuses the existing file and does not overwrite it.
    const fs::path incoming = rt.root / (".incoming-" + std::to_string(ns) + ".snesmod");
    std::string why;
    if (!write_incoming(incoming, bytes, length, &why))
      return refused("cannot write the incoming package: " + why, error, error_size);

    std::string id, installed_version, message;
    const bool ok = install_archive(rt, incoming, &id, &installed_version, &message, true);
    // The temporary file goes whether or not the install worked, so this must stay ahead of the
    // test of ok.
    g_platform_fs.unlink(ModPaths::for_io(incoming).c_str());
    if (!ok) return refused(message.empty() ? "the package could not be installed" : message, error, error_size);
    // Text left by the install is dropped so that a failed scan reports only its own reason.
    message.clear();
    // The catalog is read again before the selection changes. If that fails, the package stays
    // installed but the previously selected version is kept.
    if (!scan(rt, message))
      return refused(message.empty() ? "installed, but the mod catalog could not be re-read" : message, error,
                     error_size);
    // Selects the version that just arrived, adding a selection entry if the package had none;
    // validation is then refreshed so that it sees the new choice.
    rt.selections[id].version = installed_version;
    refresh_validation();
    // The id and version come from the installed archive and not from the caller, who learns here
    // what was installed; a short buffer gets a cut text and the call still succeeds.
    copy_error_text(id, package, package_size);
    copy_error_text(installed_version, version, version_size);
    return 1;
  });
}
