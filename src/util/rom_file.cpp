// ROM files (see rom_file.h).  Sections: the size rule; choosing the ROM of
// a ZIP archive; archives by their first bytes; a ZIP archive read by parts,
// from its file or from memory; the rule and the reader.
#include "util/rom_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "machine/cart.h"
#include "util/le_bytes.h"
#include "util/text_util.h"
#include "util/zip.h"

namespace {

using ovrane::mods::ZipEntry;

bool fail(std::string *why, const std::string &text) {
  if (why) *why = text;
  return false;
}

// ---------------------------------------------------------------------------
// The size rule
// ---------------------------------------------------------------------------

// Empty when `size` bytes can be a ROM image: one bank at least, and no
// more than a board addresses once a copier header is set aside.
std::string size_refusal(uint64_t size) {
  char text[160];
  if (size < kCartMinImageSize) {
    snprintf(text, sizeof text, "%llu bytes is too small for a ROM (at least %zu)", (unsigned long long)size,
             kCartMinImageSize);
    return text;
  }
  uint64_t image = size % 1024 == 512 ? size - 512 : size;
  if (image > kCartMaxImageSize) {
    snprintf(text, sizeof text, "%llu bytes is too large for a ROM (at most %zu besides a 512-byte copier header)",
             (unsigned long long)size, kCartMaxImageSize);
    return text;
  }
  return "";
}

// ---------------------------------------------------------------------------
// The ROM of a ZIP archive
// ---------------------------------------------------------------------------

bool ends_with_rom_extension(const std::string &name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char &c : tail) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return tail == ".sfc" || tail == ".smc";
}

// The resource forks and folders a Mac writes into the archives it makes.
bool mac_extra(const std::string &name) {
  size_t slash = name.rfind('/');
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  return name.rfind("__MACOSX/", 0) == 0 || last.rfind("._", 0) == 0;
}

// The one ROM entry of a listing; null with the reason otherwise.
const ZipEntry *rom_entry(const std::vector<ZipEntry> &entries, std::string *why) {
  const ZipEntry *found = nullptr;
  size_t count = 0;
  for (const ZipEntry &e : entries) {
    if (e.is_directory || mac_extra(e.name) || !ends_with_rom_extension(e.name)) continue;
    count++;
    found = &e;
  }
  if (count != 1) {
    fail(why, count == 0 ? "the ZIP archive holds no .sfc or .smc file"
                         : "the ZIP archive holds " + std::to_string(count) +
                               " .sfc or .smc files; extract the one to play");
    return nullptr;
  }
  return found;
}

// The entry's bytes out of `archive` (read_zip_entry's checks, the CRC-32
// among them) into rom.
bool take_entry(const std::vector<uint8_t> &archive, const ZipEntry &entry, std::vector<uint8_t> &rom,
                std::string *why) {
  std::vector<uint8_t> scratch;
  const uint8_t *data = nullptr;
  std::string error;
  if (!OvraneMod::read_zip_entry(archive, entry, scratch, data, &error)) return fail(why, error);
  if (data == scratch.data() && scratch.size() == entry.uncompressed_size)
    rom.swap(scratch);
  else
    rom.assign(data, data + entry.uncompressed_size);
  return true;
}

// ---------------------------------------------------------------------------
// Archives
// ---------------------------------------------------------------------------

// The archives the program cannot open: a file that starts like one is no
// ROM, and neither is a ROM inside a ZIP archive that does (ArchiveKindOf,
// the identity check's and the launcher's rule too, so all three take a
// file for the same archive or for none).
const char *unopened_archive(const uint8_t *head, size_t n, bool inside) {
  const char *kind = ArchiveKindOf(head, n);
  if (!kind) return nullptr;
  return strcmp(kind, "ZIP") != 0 || inside ? kind : nullptr;
}

// The archive a file is by its first bytes: a ZIP archive, which is read
// for its ROM, or one the program cannot open; null for neither.
const char *archive_kind(const uint8_t *head, size_t n) {
  const char *kind = ArchiveKindOf(head, n);
  if (kind && !strcmp(kind, "ZIP")) return kind;
  return unopened_archive(head, n, false);
}

std::string archive_refusal(const char *kind) {
  return std::string("this is a ") + kind +
         " archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside";
}

// ---------------------------------------------------------------------------
// A ZIP archive read by parts
// ---------------------------------------------------------------------------

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 65535;
constexpr uint32_t kDirSignature = 0x02014B50;
constexpr size_t kDirRecordSize = 46;
constexpr uint64_t kMaxEntries = 4096;  // parse_zip's
constexpr size_t kLocalHeaderSize = 30;
// A directory this large lists far more than a ROM's archive ever holds.
constexpr uint64_t kMaxDirectoryBytes = uint64_t(4) << 20;

// Where an archive's bytes come from: its file, read by parts, or a copy
// already in memory.  Both take the same steps below, so an archive is
// read alike wherever it lies, and the memory a file needs is its
// directory and its one entry whatever the file's size.
struct Source {
  FILE *file = nullptr;
  const uint8_t *bytes = nullptr;
  uint64_t size = 0;

  bool read(uint64_t offset, uint64_t n, std::vector<uint8_t> &out) const {
    if (offset > size || n > size - offset) return false;
    out.resize(size_t(n));
    if (n == 0) return true;
    if (bytes) {
      memcpy(out.data(), bytes + offset, size_t(n));
      return true;
    }
    return fseeko(file, off_t(offset), SEEK_SET) == 0 && fread(out.data(), 1, size_t(n), file) == size_t(n);
  }
};

// The archive's listing from its end: its central directory, followed by
// a copy of the end record that places the directory at offset 0, is an
// archive parse_zip lists as it would the whole.  The directory must lie
// before the end record, and every record must end inside the size the
// end record declares, which is checked before parse_zip reads one: a
// record running on would take its last fields (or its name) from the
// bytes after the directory, which are not the same bytes in the copy as
// in the file.
bool list_zip(const Source &src, std::vector<ZipEntry> &entries, std::string *why) {
  if (src.size < kEndRecordSize) return fail(why, "not a ZIP archive");
  const uint64_t tail_size = std::min<uint64_t>(src.size, kEndRecordSize + kMaxCommentSize);
  const uint64_t tail_at = src.size - tail_size;
  std::vector<uint8_t> tail;
  if (!src.read(tail_at, tail_size, tail)) return fail(why, "the ZIP archive cannot be read");
  size_t at = size_t(tail_size - kEndRecordSize);
  while (le_get32(tail.data() + at) != kEndSignature) {
    if (at == 0) return fail(why, "ZIP end record is missing");
    at--;
  }
  const uint8_t *end = tail.data() + at;
  const uint64_t dir_size = le_get32(end + 12), dir_offset = le_get32(end + 16);
  if (dir_offset + dir_size > tail_at + at || dir_size > kMaxDirectoryBytes)
    return fail(why, "ZIP central directory is invalid");
  std::vector<uint8_t> listing;
  if (!src.read(dir_offset, dir_size, listing)) return fail(why, "the ZIP archive cannot be read");
  listing.insert(listing.end(), end, end + kEndRecordSize);
  uint8_t *copy = listing.data() + dir_size;
  le_put32(copy + 16, 0);
  le_put16(copy + 20, 0);
  // A count above parse_zip's limit is refused by parse_zip itself.
  const uint64_t count = le_get16(end + 10);
  uint64_t cursor = 0;
  for (uint64_t i = 0; i < count && count <= kMaxEntries; i++) {
    const uint8_t *record = listing.data() + cursor;
    if (cursor + kDirRecordSize > dir_size || le_get32(record) != kDirSignature)
      return fail(why, "ZIP entry record is invalid");
    cursor += kDirRecordSize + le_get16(record + 28) + le_get16(record + 30) + le_get16(record + 32);
    if (cursor > dir_size) return fail(why, "ZIP entry record is invalid");
  }
  return ovrane::mods::parse_zip(listing, entries, why);
}

// One entry's local header and data, read alone and placed at offset 0,
// then expanded and checked against its CRC-32 (read_zip_entry).  A deflate
// code spends at most 15 bits on a byte, so a compressed size far beyond
// twice the declared size is damage (or a trap), and is not read.
bool read_entry(const Source &src, const ZipEntry &entry, std::vector<uint8_t> &rom, std::string *why) {
  std::vector<uint8_t> part;
  const uint64_t at = entry.local_header_offset;
  if (!src.read(at, kLocalHeaderSize, part)) return fail(why, "ZIP local entry is invalid");
  const uint64_t start = kLocalHeaderSize + le_get16(part.data() + 26) + le_get16(part.data() + 28);
  const uint64_t most = 2 * uint64_t(entry.uncompressed_size) + 65536;
  if (at + start + entry.compressed_size > src.size || entry.compressed_size > most)
    return fail(why, "ZIP entry payload is invalid");
  if (!src.read(at, start + entry.compressed_size, part)) return fail(why, "the ZIP archive cannot be read");
  ZipEntry alone = entry;
  alone.local_header_offset = 0;
  return take_entry(part, alone, rom, why);
}

// The one ROM of an archive, expanded and judged: its listing, its entry
// and its declared size under the size rule before a byte is inflated (the
// inflater then never makes more than that, whatever the data holds), then
// what it expands to, which must be no archive itself.
bool read_rom_entry(const Source &src, std::vector<uint8_t> &rom, std::string *why) {
  try {
    std::vector<ZipEntry> entries;
    if (!list_zip(src, entries, why)) return false;
    const ZipEntry *e = rom_entry(entries, why);
    if (!e) return false;
    std::string refusal = size_refusal(e->uncompressed_size);
    if (!refusal.empty()) return fail(why, "the ROM inside the ZIP archive: " + refusal);
    if (!read_entry(src, *e, rom, why)) return false;
    if (const char *inner = unopened_archive(rom.data(), rom.size(), true)) {
      rom.clear();
      return fail(why, std::string("the ROM inside the ZIP archive is itself a ") + inner + " archive");
    }
    return true;
  } catch (const std::exception &e) {
    return fail(why, std::string("the ZIP archive cannot be read: ") + e.what());
  }
}

// ---------------------------------------------------------------------------
// The rule and the reader
// ---------------------------------------------------------------------------

// A file under the rule: open and sized, the archive its first bytes make
// it (archive_kind), and for a ZIP archive the ROM inside it already read,
// since its bytes are what is judged.
struct Judged {
  FILE *file = nullptr;
  uint64_t size = 0;
  const char *archive = nullptr;
  std::vector<uint8_t> rom;
  ~Judged() {
    if (file) fclose(file);
  }
};

enum Verdict { kMayBeRom, kRefused, kCannotOpen };

std::atomic<uint64_t> judgements{0};

Verdict say(std::string *why, const std::string &text, Verdict verdict) {
  fail(why, text);
  return verdict;
}

Verdict judge(const char *path, Judged &j, std::string *why) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return say(why, "the file cannot be read", kCannotOpen);
  if (!S_ISREG(st.st_mode)) return say(why, "it is not a regular file", kRefused);
  j.file = OpenRegularFile(path);
  if (!j.file || fstat(fileno(j.file), &st) != 0) return say(why, "the file cannot be read", kCannotOpen);
  judgements.fetch_add(1, std::memory_order_relaxed);
  j.size = uint64_t(st.st_size);
  uint8_t head[6] = {};
  size_t got = fread(head, 1, sizeof head, j.file);
  j.archive = archive_kind(head, got);
  if (!j.archive) {
    std::string refusal = size_refusal(j.size);
    return refusal.empty() ? kMayBeRom : say(why, refusal, kRefused);
  }
  if (strcmp(j.archive, "ZIP") != 0) return say(why, archive_refusal(j.archive), kRefused);
  Source src;
  src.file = j.file;
  src.size = j.size;
  return read_rom_entry(src, j.rom, why) ? kMayBeRom : kRefused;
}

}  // namespace

bool ExtractRomFromZip(const std::vector<uint8_t> &archive, std::vector<uint8_t> &rom, std::string *why) {
  Source src;
  src.bytes = archive.data();
  src.size = archive.size();
  return read_rom_entry(src, rom, why);
}

uint64_t RomFileJudgements() { return judgements.load(std::memory_order_relaxed); }

std::string RomFileRefusal(const char *path) {
  Judged j;
  std::string why;
  return judge(path, j, &why) == kRefused ? why : std::string();
}

const char *RomFileArchiveKind(const char *path) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  FILE *f = OpenRegularFile(path);
  if (!f) return nullptr;
  uint8_t head[6] = {};
  size_t got = fread(head, 1, sizeof head, f);
  fclose(f);
  return archive_kind(head, got);
}

std::string RomRefusalSentence(const std::string &reason) {
  std::string sentence = reason;
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = char(sentence[0] - 'a' + 'A');
  if (!sentence.empty() && sentence.back() != '.') sentence += '.';
  return sentence;
}

uint8_t *ReadRomFile(const char *path, size_t *size, std::string *why, bool *from_archive, bool *refused,
                     const char **archive) {
  if (from_archive) *from_archive = false;
  if (refused) *refused = false;
  Judged j;
  Verdict verdict = judge(path, j, why);
  if (archive) *archive = j.archive;
  if (verdict != kMayBeRom) {
    if (refused) *refused = verdict == kRefused;
    return nullptr;
  }
  // Only a ZIP archive comes this far of the archives: the others are
  // refused.  The size rule has bounded what is allocated here.
  const bool zipped = j.archive != nullptr;
  const size_t n = zipped ? j.rom.size() : size_t(j.size);
  uint8_t *out = static_cast<uint8_t *>(malloc(n + 1));
  if (!out) {
    fail(why, "out of memory");
    return nullptr;
  }
  if (zipped) {
    memcpy(out, j.rom.data(), n);
  } else if (fseeko(j.file, 0, SEEK_SET) != 0 || fread(out, 1, n, j.file) != n) {
    free(out);
    fail(why, "the file cannot be read");
    return nullptr;
  }
  out[n] = 0;
  if (size) *size = n;
  if (from_archive) *from_archive = zipped;
  return out;
}
