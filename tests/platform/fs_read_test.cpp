// The bounded reader of files someone else names: what it takes, what it
// refuses at once, and that a refusal comes before any memory or read.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/test_support.h"

namespace {

// Counts reads made through CountedRead. The fixture zeroes it before each test and the table test
// zeroes it before each reader, so a count of 0 after a refusal proves that this one call read
// nothing.
int g_reads = 0;
// Forwards to the default table, not to g_platform_fs: the fixture points g_platform_fs.read at
// this very function, so going through that would recurse without end.
ssize_t CountedRead(int fd, void *data, size_t len) {
  g_reads++;
  return g_platform_fs_default.read(fd, data, len);
}

struct ReadFixture : ::testing::Test {
  skvtest::TempDir tmp;
  void SetUp() override {
    g_reads = 0;
    g_platform_fs.read = CountedRead;
  }
  // The tests swap entries of a global table, so it is put back here; otherwise a fake read would
  // stay in place for whatever runs next in the process.
  void TearDown() override { platform_fs_restore_defaults(); }
};

// Both forms of the reader, answering (ok, bytes, errno, reason).
struct Outcome {
  int ok;
  std::string bytes;
  int err;
  std::string reason;
};
// The string starts out as "stale", so a refusal that leaves old content behind shows up as a
// mismatch with the empty bytes the tests expect. errno is taken only on failure, as its value
// means nothing after a success.
Outcome ReadString(const std::string &path, uint64_t max) {
  Outcome o{};
  o.bytes = "stale";
  o.ok = platform_fs_read_file(path.c_str(), max, "a keyboard profile", &o.bytes, &o.reason);
  o.err = o.ok ? 0 : errno;
  return o;
}
Outcome ReadBytes(const std::string &path, uint64_t max) {
  Outcome o{};
  std::vector<uint8_t> bytes(5, 'x');
  o.ok = platform_fs_read_bytes(path.c_str(), max, "a keyboard profile", &bytes, &o.reason);
  o.err = o.ok ? 0 : errno;
  o.bytes.assign(bytes.begin(), bytes.end());
  return o;
}
// This form has no separate success flag: a null pointer is the refusal. An empty file must
// therefore still give a real pointer, with length 0 and the NUL at p[0]. The caller owns the
// memory, and free accepts the null of a refusal.
Outcome ReadAlloc(const std::string &path, uint64_t max) {
  Outcome o{};
  size_t length = 12345;
  uint8_t *p = platform_fs_read_alloc(path.c_str(), max, "a keyboard profile", &length, &o.reason);
  o.err = p ? 0 : errno;
  o.ok = p != nullptr;
  if (p) {
    EXPECT_EQ(p[length], 0) << "the bytes end in a NUL";
    o.bytes.assign(reinterpret_cast<char *>(p), length);
  }
  free(p);
  return o;
}

TEST_F(ReadFixture, TakesRegularFilesUpToTheBoundAndRefusesTheRestAtOnceWithTheReason) {
  const std::string file = tmp.file("keys.ini"), empty = tmp.file("empty.ini"), big = tmp.file("big.ini"),
                    folder = tmp.file("folder"), fifo = tmp.file("fifo"), link = tmp.file("link.ini");
  // The text is 10 bytes for the first line and 6 for the second, 16 in all, which is why a bound
  // of 16 takes it and 15 refuses it.
  ASSERT_TRUE(skvtest::WriteFileBytes(file, "[player1]\nA = X\n", 16));
  ASSERT_TRUE(skvtest::WriteFileBytes(empty, "", 0));
  // Far larger than the test may allocate: only its status is ever looked at.
  const int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // Extending an empty file this way sets its size without writing data.
  ASSERT_EQ(ftruncate(fd, 1572864000), 0);
  close(fd);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no writer: a plain open would wait for ever
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

  struct Case {
    const char *name;
    std::string path;
    uint64_t max;
    int ok, err;
    std::string bytes, reason;
  } cases[] = {
      {"file", file, 1 << 20, 1, 0, "[player1]\nA = X\n", ""},
      {"exactly the bound", file, 16, 1, 0, "[player1]\nA = X\n", ""},
      {"a link to a file", link, 16, 1, 0, "[player1]\nA = X\n", ""},
      {"empty", empty, 16, 1, 0, "", ""},
      {"one byte over", file, 15, 0, EFBIG, "", "it is 16 bytes, more than the 15 a keyboard profile may have"},
      {"sparse and huge", big, 1048576, 0, EFBIG, "",
       "it is 1572864000 bytes, more than the 1048576 a keyboard profile may have"},
      {"missing", tmp.file("missing.ini"), 16, 0, ENOENT, "", "it does not exist"},
      {"folder", folder, 16, 0, EISDIR, "", "it is a folder, not a file"},
      {"pipe with no writer", fifo, 16, 0, ESPIPE, "", "it is a pipe or socket, not a file"},
      {"device", "/dev/zero", 16, 0, ENODEV, "", "it is a device, not a file"},
  };
  for (const Case &c : cases) {
    for (auto read : {ReadString, ReadBytes, ReadAlloc}) {
      SCOPED_TRACE(c.name);
      g_reads = 0;
      const Outcome o = read(c.path, c.max);
      EXPECT_EQ(o.ok, c.ok);
      EXPECT_EQ(o.err, c.err);
      EXPECT_EQ(o.bytes, c.bytes);
      if (!c.ok) {
        EXPECT_EQ(o.reason, c.reason);
        EXPECT_EQ(g_reads, 0) << "refused before a byte was read";
      }
    }
  }
}

// A file that keeps growing while it is read (a log being written, a
// device-like file whose status says nothing) is cut off at the bound: the
// room asked for never passes it.
TEST_F(ReadFixture, AFileGrowingPastTheBoundIsRefusedWithoutFollowingIt) {
  const std::string file = tmp.file("state.toml");
  ASSERT_TRUE(skvtest::WriteFileBytes(file, "a", 1));
  // Static, so the replacement read can use it without a capture.
  static size_t asked;
  asked = 0;
  g_platform_fs.read = [](int, void *data, size_t len) -> ssize_t {
    asked += len;
    memset(data, 'x', len);
    return ssize_t(len);
  };
  for (auto read : {ReadString, ReadBytes, ReadAlloc}) {
    asked = 0;
    const Outcome o = read(file, 100000);
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.err, EFBIG);
    EXPECT_EQ(o.reason, "it grew past the 100000 a keyboard profile may have");
    // The file's status says 1 byte, so it passes the size check, and the fake read then fills
    // every request. All requests together may come to the bound of 100000 plus one byte, the one
    // that shows the file went past it.
    EXPECT_LE(asked, 100001u);
  }
}

TEST_F(ReadFixture, AFailedReadIsToldAndKeepsNothing) {
  const std::string file = tmp.file("config.ini");
  ASSERT_TRUE(skvtest::WriteFileBytes(file, "abc", 3));
  // The comma sets errno first and then returns -1, as a failing system call does.
  g_platform_fs.read = [](int, void *, size_t) -> ssize_t { return errno = EIO, -1; };
  for (auto read : {ReadString, ReadBytes, ReadAlloc}) {
    const Outcome o = read(file, 100);
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.err, EIO);
    EXPECT_EQ(o.bytes, "");
    EXPECT_EQ(o.reason, std::string("it could not be read (") + strerror(EIO) + ")");
  }
  // A file that ends before its stated size was cut while it was read.
  g_platform_fs.read = [](int, void *, size_t) -> ssize_t { return 0; };
  for (auto read : {ReadString, ReadBytes, ReadAlloc}) {
    const Outcome o = read(file, 100);
    EXPECT_EQ(o.ok, 0);
    // The fake read returns 0 without touching errno, so EIO has to come from the reader itself.
    EXPECT_EQ(o.err, EIO);
    EXPECT_EQ(o.reason, "it could not be read (it ended after 0 of its 3 bytes)");
  }
  // A read cut short by a signal is taken up again.
  static int calls;
  // Zeroed here because a static keeps its value if the test is repeated in one process, and then
  // no call would be interrupted.
  calls = 0;
  g_platform_fs.read = [](int fd, void *d, size_t n) -> ssize_t {
    if (calls++ == 0) return errno = EINTR, -1;
    return g_platform_fs_default.read(fd, d, n);
  };
  EXPECT_EQ(ReadString(file, 100).bytes, "abc");
}

TEST_F(ReadFixture, TheStreamFormRefusesWhatTheReaderRefuses) {
  const std::string folder = tmp.file("folder"), fifo = tmp.file("fifo"), file = tmp.file("f");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(file, "xy", 2));
  EXPECT_EQ(platform_fs_fopen_input(folder.c_str()), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(platform_fs_fopen_input(fifo.c_str()), nullptr);
  EXPECT_EQ(errno, ESPIPE);
  FILE *f = platform_fs_fopen_input(file.c_str());
  ASSERT_NE(f, nullptr);
  // The mask gives 0 only when the descriptor is left in blocking mode.
  EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0) << "the stream reads as any other";
  EXPECT_EQ(fgetc(f), 'x');
  fclose(f);
}

}  // namespace
