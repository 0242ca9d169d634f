// ZIP reader.  Sections: record access, the entry-name rule, the directory
// listing, reading one entry, extraction.
//
// Everything in an archive is hostile until checked: every offset and length
// is tested against the archive's size in 64-bit arithmetic before use, names
// must be plain relative paths, and extraction walks the destination one
// directory at a time through descriptors that never follow a symbolic link.
#include "util/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_set>

#include "platform/fs.h"
#include "platform/process.h"
#include "util/digest.h"
#include "util/inflate.h"
#include "util/text_util.h"

namespace OvraneMod {

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kMaxCommentSize = 65535;
constexpr uint32_t kMaxEntries = 4096;
constexpr uint64_t kMaxExpandedBytes = 268435456;  // 256 MiB over all entries
constexpr size_t kMaxNameBytes = 512;

inline uint16_t rd16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t rd32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool fail(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

std::string system_text(int err) { return std::strerror(err); }

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Components of a name: one trailing slash dropped, runs of slashes count as
// one separator, and a slash still at the end leaves an empty last component.
std::vector<std::string> split_components(const std::string &name) {
  std::string rest = name;
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::vector<std::string> parts;
  size_t i = 0;
  for (;;) {
    size_t j = rest.find('/', i);
    if (j == std::string::npos) {
      parts.push_back(rest.substr(i));
      return parts;
    }
    parts.push_back(rest.substr(i, j - i));
    while (j < rest.size() && rest[j] == '/') j++;
    i = j;
  }
}

bool safe_component(const std::string &c) {
  if (c.empty() || c == "." || c == "..") return false;
  if (c.back() == ' ' || c.back() == '.') return false;
  // Windows device names stay devices whatever extension follows them.
  std::string stem = c.substr(0, c.find('.'));
  for (char &ch : stem) ch = ascii_lower(ch);
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
  if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
      stem[3] >= '1' && stem[3] <= '9')
    return false;
  return true;
}

// The name less a directory's one trailing slash.
std::string trimmed_name(const std::string &name) {
  if (!name.empty() && name.back() == '/') return name.substr(0, name.size() - 1);
  return name;
}

// What two names must not share: the path they denote, ASCII case folded, so
// "Dir/" and "dir" or "a//b" and "a/b" are one path.
std::string duplicate_key(const std::string &trimmed) {
  std::string key;
  for (const std::string &c : split_components(trimmed)) {
    if (!key.empty()) key += '/';
    key += c;
  }
  for (char &ch : key) ch = ascii_lower(ch);
  return key;
}

}  // namespace

bool safe_archive_name(const std::string &name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
      name[1] == ':')
    return false;
  for (char ch : name) {
    auto b = uint8_t(ch);
    if (b < 0x20 || std::strchr("\"*:<>?\\|", ch)) return false;
  }
  // Linux would take any bytes as a file name: a name that cannot be a
  // portable path stops here (NULs were refused above).
  if (!platform_fs_valid_utf8(name.c_str())) return false;
  for (const std::string &c : split_components(name))
    if (!safe_component(c)) return false;
  return true;
}

bool parse_zip_impl(const std::vector<uint8_t> &archive, std::vector<ZipEntry> &entries,
                    std::string *error) {
  const size_t size = archive.size();
  const uint8_t *z = archive.data();
  if (size < kEndRecordSize) return fail(error, "not a ZIP archive");

  // The end record is the last one that fits: it may be followed by a comment
  // of up to 65,535 bytes, which may itself hold a stray signature.
  const uint8_t *end = nullptr;
  size_t lowest = size > kEndRecordSize + kMaxCommentSize ? size - kEndRecordSize - kMaxCommentSize : 0;
  for (size_t at = size - kEndRecordSize;; at--) {
    if (rd32(z + at) == kEndSignature) {
      end = z + at;
      break;
    }
    if (at == lowest) break;
  }
  if (!end) return fail(error, "ZIP end record is missing");

  const uint32_t count = rd16(end + 10);
  const uint64_t dir_size = rd32(end + 12);
  const uint64_t dir_offset = rd32(end + 16);
  if (count > kMaxEntries || dir_offset + dir_size > size)
    return fail(error, "ZIP central directory is invalid");

  std::unordered_set<std::string> seen;
  uint64_t expanded = 0;
  uint64_t cursor = dir_offset;
  for (uint32_t i = 0; i < count; i++) {
    if (cursor + kCentralHeaderSize > size || rd32(z + cursor) != kCentralSignature)
      return fail(error, "ZIP entry record is invalid");
    const uint8_t *h = z + cursor;
    if (rd16(h + 8) & 1) return fail(error, "encrypted ZIP entries are not supported");
    const uint16_t method = rd16(h + 10);
    if (method != 0 && method != 8) return fail(error, "ZIP compression method is not supported");
    const uint64_t name_len = rd16(h + 28), extra_len = rd16(h + 30), comment_len = rd16(h + 32);
    if (cursor + kCentralHeaderSize + name_len + extra_len + comment_len > size)
      return fail(error, "ZIP entry name is truncated");

    ZipEntry e;
    e.name.assign(reinterpret_cast<const char *>(h + kCentralHeaderSize), name_len);
    for (char &ch : e.name)
      if (ch == '\\') ch = '/';
    e.is_directory = !e.name.empty() && e.name.back() == '/';
    const std::string trimmed = trimmed_name(e.name);

    const uint32_t attributes = rd32(h + 38);
    const bool symlink = (attributes >> 28) == 0xA;  // Unix file type in the high word
    const bool reparse = (attributes & 0x400) != 0;  // Windows reparse point
    if (symlink || reparse || !safe_archive_name(trimmed))
      return fail(error, "unsafe ZIP path: " + QuotedText(e.name));
    if (!seen.insert(duplicate_key(trimmed)).second)
      return fail(error, "duplicate ZIP path: " + QuotedText(trimmed));

    e.method = method;
    e.crc32 = rd32(h + 16);
    e.compressed_size = rd32(h + 20);
    e.uncompressed_size = rd32(h + 24);
    e.local_header_offset = rd32(h + 42);
    expanded += e.uncompressed_size;
    if (expanded > kMaxExpandedBytes) return fail(error, "expanded archive exceeds the size limit");
    entries.push_back(std::move(e));
    cursor += kCentralHeaderSize + name_len + extra_len + comment_len;
  }
  return true;
}

namespace {

// Checks the entry's local header and finds where its data lies.  The local
// header's own sizes, method and CRC are not read: the central directory governs.
bool locate_entry(const std::vector<uint8_t> &archive, const ZipEntry &entry, uint64_t &data_start,
                  std::string *error) {
  const uint64_t at = entry.local_header_offset;
  if (at + kLocalHeaderSize > archive.size() || rd32(archive.data() + at) != kLocalSignature)
    return fail(error, "ZIP local entry is invalid");
  const uint8_t *h = archive.data() + at;
  data_start = at + kLocalHeaderSize + rd16(h + 26) + rd16(h + 28);
  if (data_start + entry.compressed_size > archive.size())
    return fail(error, "ZIP entry payload is invalid");
  return true;
}

}  // namespace

bool read_zip_entry(const std::vector<uint8_t> &archive, const ZipEntry &entry,
                    std::vector<uint8_t> &scratch, const uint8_t *&data, std::string *error) {
  uint64_t start;
  if (!locate_entry(archive, entry, start, error)) return false;
  const uint8_t *payload = archive.data() + start;
  if (entry.method == 0) {
    if (entry.compressed_size != entry.uncompressed_size)
      return fail(error, "stored ZIP entry has inconsistent size");
    data = payload;
  } else if (entry.method == 8) {
    if (!inflate_deflate(payload, entry.compressed_size, entry.uncompressed_size, scratch))
      return fail(error, "cannot inflate ZIP entry: " + QuotedText(entry.name));
    data = scratch.data();
  } else {
    return fail(error, "ZIP compression method is not supported");
  }
  if (ovmod_crc32_compute(data, entry.uncompressed_size) != entry.crc32)
    return fail(error, "ZIP entry checksum failed: " + QuotedText(entry.name));
  return true;
}

namespace {

// One extraction in progress: the destination's descriptor and everything
// created below it, undone in reverse unless the extraction completes (also
// when an allocation failure unwinds through it).
struct Extraction {
  int root = -1;
  std::vector<std::pair<std::string, bool>> created;  // path below root, is a directory
  std::vector<std::filesystem::path> made_ancestors;   // destination and parents this call made, deepest first
  bool done = false;

  ~Extraction() {
    if (!done) {
      for (auto it = created.rbegin(); it != created.rend(); ++it)
        unlinkat(root, it->first.c_str(), it->second ? AT_REMOVEDIR : 0);
    }
    if (root >= 0) close(root);
    if (!done) {
      std::error_code ec;
      for (const auto &p : made_ancestors) std::filesystem::remove(p, ec);  // empty directories only
    }
  }
};

// Opens (creating where missing) the directories parts[0..n) below the root,
// refusing to pass through a symbolic link or anything but a directory.
// Returns the last one's descriptor (the root's own when n is 0) or -1 with
// errno set.
int open_directories(Extraction &x, const std::vector<std::string> &parts, size_t n) {
  int fd = x.root;
  std::string path;
  for (size_t i = 0; i < n; i++) {
    if (!path.empty()) path += '/';
    path += parts[i];
    int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      bool made = mkdirat(fd, parts[i].c_str(), 0755) == 0;
      if (made) x.created.emplace_back(path, true);
      if (made || errno == EEXIST)
        next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    int err = errno;
    if (fd != x.root) close(fd);
    if (next < 0) {
      errno = err;
      return -1;
    }
    fd = next;
  }
  return fd;
}

}  // namespace

bool extract_zip_impl(const std::vector<uint8_t> &archive, const std::vector<ZipEntry> &entries,
                      const std::string &destination, std::string *error, int (*stopped)(void)) {
  namespace fs = std::filesystem;
  Extraction x;
  {
    // The folders this call makes are the ones the file system names:
    // ".." after a link leads out of the link's target, not back beside it.
    std::string full;
    fs::path p = plat_full_path(destination, &full) ? fs::path(full) : fs::path(destination);
    if (!p.has_filename()) p = p.parent_path();
    std::error_code ec;
    while (!p.empty() && !fs::exists(fs::symlink_status(p, ec))) {
      x.made_ancestors.push_back(p);
      if (p == p.parent_path()) break;
      p = p.parent_path();
    }
    fs::create_directories(destination, ec);
    if (ec) return fail(error, "cannot create staging directory: " + ec.message());
    x.root = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (x.root < 0) return fail(error, "cannot create staging directory: " + system_text(errno));
  }

  // Spans [local header, end of data) already used: two entries sharing bytes
  // is how a small archive pretends to be a large one.
  std::map<uint64_t, uint64_t> spans;
  std::vector<uint8_t> scratch;
  for (const ZipEntry &e : entries) {
    if (stopped && stopped()) return fail(error, "stopped");
    // The list may come from elsewhere than parse_zip; a name that could
    // climb out of the destination never reaches the file system.
    const std::string trimmed = trimmed_name(e.name);
    if (!safe_archive_name(trimmed)) return fail(error, "unsafe ZIP path: " + QuotedText(e.name));
    const std::vector<std::string> parts = split_components(trimmed);

    if (e.is_directory) {
      int fd = open_directories(x, parts, parts.size());
      if (fd < 0) return fail(error, "cannot create archive directory: " + system_text(errno));
      if (fd != x.root) close(fd);
      continue;
    }

    uint64_t start;
    if (!locate_entry(archive, e, start, error)) return false;
    const uint64_t span_begin = e.local_header_offset, span_end = start + e.compressed_size;
    auto next = spans.lower_bound(span_begin);
    if ((next != spans.end() && next->first < span_end) ||
        (next != spans.begin() && std::prev(next)->second > span_begin))
      return fail(error, "ZIP local entry is invalid");
    spans.emplace(span_begin, span_end);

    const uint8_t *data = nullptr;
    if (!read_zip_entry(archive, e, scratch, data, error)) return false;

    int dir = open_directories(x, parts, parts.size() - 1);
    if (dir < 0) return fail(error, "cannot create archive parent directory: " + system_text(errno));
    // Exclusive creation: an existing file, or a link planted where the file
    // should go, is never written through.
    int fd = openat(dir, parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (dir != x.root) close(dir);
    if (fd < 0) return fail(error, "cannot extract archive entry: " + QuotedText(e.name));
    x.created.emplace_back(trimmed, false);
    bool written = platform_fs_write_all(fd, data, e.uncompressed_size) != 0;
    if (close(fd) != 0) written = false;
    if (!written) return fail(error, "cannot extract archive entry: " + QuotedText(e.name));
  }
  x.done = true;
  return true;
}

}  // namespace OvraneMod

namespace ovrane::mods {

bool parse_zip(const std::vector<uint8_t> &archive, std::vector<ZipEntry> &entries, std::string *error) {
  return OvraneMod::parse_zip_impl(archive, entries, error);
}

bool extract_zip(const std::vector<uint8_t> &archive, const std::vector<ZipEntry> &entries,
                 const std::string &destination, std::string *error, int (*stopped)(void)) {
  return OvraneMod::extract_zip_impl(archive, entries, destination, error, stopped);
}

}  // namespace ovrane::mods
