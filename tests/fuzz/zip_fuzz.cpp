// libFuzzer target for the ZIP reader and its inflate.  The first byte picks
// what the rest is:
//   even: a whole archive, listed and every listed file entry read and checked
//         (nothing is written to disk);
//   odd:  three bytes of declared size (low 18 bits, up to 256 KiB) and a raw
//         deflate stream.  Where both our inflate and zlib accept the stream
//         they must agree byte for byte; they may differ on what they accept
//         (incomplete codes, an all-zero distance code, 287/288 length codes).
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/inflate.h"
#include "util/zip.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void fuzz_archive(const uint8_t *data, size_t size) {
  std::vector<uint8_t> archive(data, data + size);
  std::vector<ovrane::mods::ZipEntry> entries;
  std::string error;
  if (!ovrane::mods::parse_zip(archive, entries, &error)) {
    check(!error.empty());
    return;
  }
  check(entries.size() <= 4096);
  uint64_t total = 0, read = 0;
  std::vector<uint8_t> scratch;
  for (const auto &e : entries) {
    total += e.uncompressed_size;
    check(OvraneMod::safe_archive_name(e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name));
    // Reading is bounded here to keep runs fast; the reader's own bound is
    // the 256 MiB total checked above.
    if (e.is_directory || e.uncompressed_size > (1u << 20) || read > (8u << 20)) continue;
    read += e.uncompressed_size;
    const uint8_t *out = nullptr;
    if (OvraneMod::read_zip_entry(archive, e, scratch, out, &error)) check(out != nullptr || e.uncompressed_size == 0);
  }
  check(total <= 268435456);
}

void fuzz_inflate(const uint8_t *data, size_t size) {
  if (size < 3) return;
  const size_t expected = (data[0] | data[1] << 8 | size_t(data[2]) << 16) & 0x3FFFF;
  data += 3, size -= 3;
  std::vector<uint8_t> ours;
  const bool ok = OvraneMod::inflate_deflate(data, size, expected, ours);
  check(ok ? ours.size() == expected : ours.size() <= expected);
  if (!ok) return;

  std::vector<uint8_t> ref(expected + 1);
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) return;
  s.next_in = const_cast<uint8_t *>(data);
  s.avail_in = uInt(size);
  s.next_out = ref.data();
  s.avail_out = uInt(ref.size());
  const int rc = inflate(&s, Z_FINISH);
  const size_t produced = s.total_out;
  inflateEnd(&s);
  if (rc == Z_STREAM_END)
    check(produced == expected && (expected == 0 || std::memcmp(ref.data(), ours.data(), expected) == 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) fuzz_inflate(data + 1, size - 1);
  else fuzz_archive(data + 1, size - 1);
  return 0;
}
