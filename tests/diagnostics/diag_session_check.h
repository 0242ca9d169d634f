// Helpers of the diagnostic-session tests: beginning a segment with a
// recognisable header, and reading an archive back with both the project's
// ZIP reader and Python's zipfile.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "diagnostics/diag_session.h"
#include "support/test_support.h"
#include "util/digest.h"
#include "util/le_bytes.h"
#include "util/zip.h"

namespace diagtest {

using ovrane::diagnostics::DiagnosticSession;
using ovrane::diagnostics::ReplayWriter;

// Begins the next segment with the header "HEAD <n>\n".
inline bool Begin(DiagnosticSession &s, const std::vector<ReplayWriter::Sidecar> &texts = {}) {
  return s.begin_segment([](uint32_t n) { return "HEAD " + std::to_string(n) + "\n"; }, {}, texts);
}

// The archive's entries in directory order, each checked against its
// CRC-32 and against the local header; Python's zipfile must list the same
// names and find no bad CRC.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> ReadArchive(const std::string &path) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(skvtest::ReadFileBytes(path, bytes)) << path;
  std::vector<ovrane::mods::ZipEntry> entries;
  std::string error;
  EXPECT_TRUE(ovrane::mods::parse_zip(bytes, entries, &error)) << error;
  std::string names;
  for (const ovrane::mods::ZipEntry &e : entries) {
    EXPECT_EQ(e.method, 0);
    // The reader's offsets are checked against the file before they are
    // followed: a wrong one fails the test instead of reading past the end.
    if (e.local_header_offset > bytes.size() || bytes.size() - e.local_header_offset < 30) {
      ADD_FAILURE() << e.name << ": local header at " << e.local_header_offset << " past the end of " << bytes.size();
      break;
    }
    const uint8_t *local = bytes.data() + e.local_header_offset;
    EXPECT_EQ(le_get32(local), 0x04034B50u);
    EXPECT_EQ(le_get16(local + 6), 0);  // no data descriptor
    EXPECT_EQ(le_get32(local + 14), e.crc32);
    size_t at = e.local_header_offset + 30 + le_get16(local + 26);
    if (at > bytes.size() || bytes.size() - at < e.uncompressed_size) {
      ADD_FAILURE() << e.name << ": " << e.uncompressed_size << " bytes at " << at << " past the end of "
                    << bytes.size();
      break;
    }
    std::vector<uint8_t> data(bytes.begin() + at, bytes.begin() + at + e.uncompressed_size);
    EXPECT_EQ(crc32_compute(data.data(), data.size()), e.crc32) << e.name;
    out.emplace_back(e.name, std::move(data));
    names += e.name + "\n";
  }
  std::string cmd =
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "sys.stdout.write(\"\".join(n + \"\\n\" for n in z.namelist()))' '" +
      path + "' > '" + path + ".names'";
  EXPECT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(skvtest::ReadText(path + ".names"), names);
  std::remove((path + ".names").c_str());
  return out;
}

}  // namespace diagtest
