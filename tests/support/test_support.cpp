/*
 * Implements the file, path, polling and ROM-result helpers of the test programs. Some helpers
 * report trouble themselves with ADD_FAILURE, which does not stop the test, so they still return a
 * harmless value such as an empty vector or 0. Others return false or an empty result and leave
 * the verdict to the caller. TempDir and ExeOverride tie their effect to an object's lifetime.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/process.h"

namespace skvtest {

std::vector<uint8_t> LoadRom(const std::string &name) {
  std::vector<uint8_t> bytes;
  std::string path = std::string(SKV_ROM_DIR) + "/" + name + ".sfc";
  if (!ReadFileBytes(path, bytes)) ADD_FAILURE() << "test ROM missing: " << path;
  return bytes;
}

std::string TestDataPath(const std::string &rel) { return std::string(SKV_TESTDATA_DIR) + "/" + rel; }

bool ReadReferenceFile(const std::string &path, std::string &out, std::string &error) {
  out.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "reference data missing at " + path;
    return false;
  }
  // zlib reads a file without the gzip header as it stands; a ".gz" name
  // must hold compressed data, so a damaged one is not parsed as text.
  const bool packed = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  int status = Z_OK;
  const std::string why = gzerror(f, &status);  // the text lives in the handle
  const bool direct = gzdirect(f) != 0;
  gzclose(f);
  // A file cut off inside its gzip stream can end the loop with 0 instead of -1, so the handle's
  // status is checked as well. Text already read is dropped below, and the caller never sees half
  // a file.
  if (n < 0 || status != Z_OK) {
    error = "cannot read " + path + ": " + why;
  } else if (packed && direct) {
    error = "cannot read " + path + ": not gzip data";
  } else {
    return true;
  }
  out.clear();
  return false;
}

bool PollUntil(const std::function<bool()> &done, const std::function<void()> &step) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (step) step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Needs room for a slash, at least one filler byte and the tail. For a 10-byte root and length
// 600, two 200-byte folders bring the path to 412 bytes, and the last name takes the remaining 187
// after its slash.
std::string LongPath(const std::string &root, size_t length, const std::string &tail) {
  std::string p = root;
  if (length < p.size() + 2 + tail.size()) {
    ADD_FAILURE() << "no path of " << length << " bytes fits under " << root;
    return p;
  }
  while (length - p.size() - 1 > 250) {
    // Holding back 51 bytes, one for the next slash, leaves the last name at least 50 bytes long:
    // with 251 left, the folder takes 200 and the name gets 50.
    p += "/" + std::string(std::min<size_t>(200, length - p.size() - 1 - 51), 'd');
    std::error_code ec;
    std::filesystem::create_directory(p, ec);
  }
  return p + "/" + std::string(length - p.size() - 1 - tail.size(), 'f') + tail;
}

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/skvtest-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  // An empty path means the constructor made no directory, so there is nothing to remove.
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadText(const std::string &path) {
  std::vector<uint8_t> b;
  ReadFileBytes(path, b);
  return std::string(b.begin(), b.end());
}

uint32_t Le32(const std::string &s, size_t at) {
  // Testing the position first keeps the subtraction from wrapping around when it lies past the
  // end.
  if (at > s.size() || s.size() - at < 4) {
    ADD_FAILURE() << "a 32-bit field at " << at << " of " << s.size() << " bytes";
    return 0;
  }
  const uint8_t *p = reinterpret_cast<const uint8_t *>(s.data()) + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// When the file cannot be opened, the output vector keeps its old contents.
bool ReadFileBytes(const std::string &path, std::vector<uint8_t> &out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFileBytes(const std::string &path, const void *data, size_t len) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(static_cast<const char *>(data), static_cast<std::streamsize>(len));
  return static_cast<bool>(f);
}

bool FileExists(const std::string &path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::vector<std::string> ListDir(const std::string &path) {
  std::vector<std::string> names;
  std::error_code ec;
  // An unreadable directory yields no entries instead of an exception. Directory order is
  // unspecified, hence the sort.
  for (auto &e : std::filesystem::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Fields are little-endian and filled in even when the signature is absent, so callers need to
// check it first. The data pointer refers to the caller's memory.
RomResult ReadRomResult(const uint8_t *wram) {
  const uint8_t *b = wram + kRomResultBase;
  RomResult r;
  r.signature = b[0] == 'T' && b[1] == 'R' && b[2] == 'E' && b[3] == 'S';
  r.status = static_cast<uint16_t>(b[4] | b[5] << 8);
  r.failedCheck = static_cast<uint16_t>(b[6] | b[7] << 8);
  r.progress = static_cast<uint16_t>(b[8] | b[9] << 8);
  r.data = b + 0x10;
  return r;
}

RomResult ReadRomResult(const std::vector<uint8_t> &wram) {
  // The block ends at 0x1000, so a dump needs at least 4,096 bytes.
  if (wram.size() < kRomResultBase + kRomResultBytes) {
    ADD_FAILURE() << "a WRAM dump of " << wram.size() << " bytes has no result block";
    return RomResult();
  }
  return ReadRomResult(wram.data());
}

// The pointer handed over comes from the member, not the parameter, so it stays valid until the
// destructor withdraws it.
ExeOverride::ExeOverride(std::string p) : path(std::move(p)) { plat_set_exe_path_override(path.c_str()); }
ExeOverride::~ExeOverride() { plat_set_exe_path_override(nullptr); }

}  // namespace skvtest
