// The blank card writer: the exact image, the exclusive create, and no
// half-written card left behind when a write or close fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "consoles/memcard_format.h"
#include "platform/fs.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string &path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(skvtest::ReadFileBytes(path, bytes));
  return bytes;
}

TEST(MemcardImage, BlankCardFrameByFrame) {
  skvtest::TempDir dir;
  const std::string path = dir.file("card.mcd");
  ASSERT_EQ(ovraneui_memcard_format_file(path.c_str()), 0);
  const std::vector<uint8_t> img = ReadAll(path);
  ASSERT_EQ(img.size(), 131072u);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto frame = [&](int f) { return img.data() + f * 128; };
  // Frame 0: "MC", zeros, check byte 0x0E ('M' ^ 'C').
  std::vector<uint8_t> header(128, 0);
  header[0] = 'M';
  header[1] = 'C';
  header[127] = 0x0E;
  EXPECT_EQ(std::vector<uint8_t>(frame(0), frame(0) + 128), header);
  for (int f = 1; f <= 15; ++f) {  // free directory entries
    std::vector<uint8_t> want(128, 0);
    want[0] = 0xA0;
    want[8] = want[9] = 0xFF;
    want[127] = 0xA0;
    EXPECT_EQ(std::vector<uint8_t>(frame(f), frame(f) + 128), want) << "frame " << f;
  }
  for (int f = 16; f <= 35; ++f) {  // broken-sector list: none
    std::vector<uint8_t> want(128, 0);
    want[0] = want[1] = want[2] = want[3] = 0xFF;
    want[8] = want[9] = 0xFF;
    EXPECT_EQ(std::vector<uint8_t>(frame(f), frame(f) + 128), want) << "frame " << f;
  }
  for (int f = 36; f <= 62; ++f)
    EXPECT_EQ(std::vector<uint8_t>(frame(f), frame(f) + 128), std::vector<uint8_t>(128, 0)) << "frame " << f;
  EXPECT_EQ(std::vector<uint8_t>(frame(63), frame(63) + 128), header);
  for (size_t i = 8192; i < img.size(); ++i) ASSERT_EQ(img[i], 0xFF) << "offset " << i;
  // Every frame of block 0 carries its XOR check.
  for (int f = 0; f < 64; ++f) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= frame(f)[i];
    EXPECT_EQ(frame(f)[127], x) << "frame " << f;
  }
}

TEST(MemcardImage, RefusesBadPathsAndNeverTouchesAnExistingFile) {
  EXPECT_EQ(ovraneui_memcard_format_file(nullptr), -1);
  EXPECT_EQ(ovraneui_memcard_format_file(""), -1);
  skvtest::TempDir dir;
  const std::string path = dir.file("mine.mcd");
  const char kOld[] = "someone's card";
  ASSERT_TRUE(skvtest::WriteFileBytes(path, kOld, sizeof kOld));
  EXPECT_EQ(ovraneui_memcard_format_file(path.c_str()), -1);
  EXPECT_EQ(ReadAll(path), std::vector<uint8_t>(kOld, kOld + sizeof kOld));
  EXPECT_EQ(ovraneui_memcard_format_file(dir.file("no/such/folder.mcd").c_str()), -1);
}

// Failing writes: the Nth write call, or close, reports an error.
int g_write_calls, g_fail_write_at;
bool g_fail_close;
ssize_t ShortWrite(int fd, const void *data, size_t len) {
  if (++g_write_calls == g_fail_write_at) {
    errno = ENOSPC;
    return -1;
  }
  // Half of what was asked, so the writer must go on with the rest.
  return write(fd, data, len > 1 ? len / 2 : len);
}
int FailingClose(int fd) {
  int rc = close(fd);
  if (g_fail_close) {
    errno = EIO;
    return -1;
  }
  return rc;
}

TEST(MemcardImage, FailedWriteOrCloseLeavesNoFileAndARetryWorks) {
  struct Case {
    const char *name;
    int fail_write_at;
    bool fail_close;
  } cases[] = {{"first write", 1, false}, {"a later write", 3, false}, {"close", 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    skvtest::TempDir dir;
    const std::string path = dir.file("card.mcd");
    g_platform_fs = g_platform_fs_default;
    g_platform_fs.write = ShortWrite;
    g_platform_fs.close = FailingClose;
    g_write_calls = 0;
    g_fail_write_at = c.fail_write_at;
    g_fail_close = c.fail_close;
    EXPECT_EQ(ovraneui_memcard_format_file(path.c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Short writes alone still give the whole card.
    g_fail_write_at = 0;
    g_fail_close = false;
    EXPECT_EQ(ovraneui_memcard_format_file(path.c_str()), 0);
    platform_fs_restore_defaults();
    EXPECT_EQ(std::filesystem::file_size(path), 131072u);
  }
}

}  // namespace
