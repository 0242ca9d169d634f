#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/die.h"
#include "util/digest.h"
#include "util/text_util.h"
#include "support/test_support.h"

namespace {

using Strings = std::vector<std::string>;

// --- Text cursors ---------------------------------------------------------------

TEST(TextUtil, NextLineStripComments) {
  struct Case {
    const char *text;
    Strings lines;
  } cases[] = {
      {"  key = va # note \r\nnext", {"key = va", "next"}},
      {"final line without LF", {"final line without LF"}},
      {"a\n", {"a", ""}},
      {"\t# only a comment\r\n\n", {"", "", ""}},
      {"x=\"a#b\"", {"x=\"a"}},  // no quoting: the "#" starts a comment
      {"  \t\r", {""}},
      {"", {""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string buf = c.text;
    char *cursor = buf.data();
    Strings got;
    while (cursor) got.push_back(NextLineStripComments(&cursor));
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(NextLineStripComments(&cursor), nullptr);
  }
}

// Lines through their LF, CR LF or lone CR; a line longer than the buffer keeps its
// start and its whole length, and its tail is no line of its own; a NUL
// byte is told.
TEST(TextUtil, ReadTextLineKeepsTheStartAndTellsTheRest) {
  struct Line {
    std::string kept;
    size_t length;
    bool nul;
  };
  struct Case {
    std::string text;
    std::vector<Line> lines;
  } cases[] = {
      {"ab\r\ncd\n\nlast", {{"ab", 2, false}, {"cd", 2, false}, {"", 0, false}, {"last", 4, false}}},
      {"abcd\nabcdefg\nx", {{"abcd", 4, false}, {"abcd", 7, false}, {"x", 1, false}}},
      {"a\rb\n\r", {{"a", 1, false}, {"b", 1, false}, {"", 0, false}}},
      {"a\r\rbcdefg\r\n\n", {{"a", 1, false}, {"", 0, false}, {"bcde", 6, false}, {"", 0, false}}},
      {std::string("\0b\nc\0\n", 6), {{"", 2, true}, {"c", 2, true}}},
      {"", {}},
  };
  skvtest::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir.file("lines.txt");
    ASSERT_TRUE(skvtest::WriteFileBytes(path, c.text.data(), c.text.size()));
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[5];
    TextLine line;
    for (const Line &want : c.lines) {
      ASSERT_TRUE(ReadTextLine(f, buffer, sizeof buffer, &line));
      EXPECT_EQ(std::string(buffer), want.kept);
      EXPECT_EQ(line.length, want.length);
      EXPECT_EQ(line.nul, want.nul);
    }
    EXPECT_FALSE(ReadTextLine(f, buffer, sizeof buffer, &line));
    fclose(f);
  }
}

TEST(TextUtil, SplitKeyValue) {
  struct Case {
    const char *line, *key, *value;  // value null: no "="
  } cases[] = {
      {"key \t=  value", "key", "value"},
      {"a=b=c", "a", "b=c"},
      {"=v", "", "v"},
      {"k=", "k", ""},
      {"k = v  ", "k", "v  "},
      {"  k\t=\tv", "  k", "v"},  // leading blanks are the line reader's job
      {"no equals here", "no equals here", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    std::string buf = c.line;
    char *value = SplitKeyValue(buf.data());
    EXPECT_STREQ(buf.c_str(), c.key);
    if (c.value)
      EXPECT_STREQ(value, c.value);
    else
      EXPECT_EQ(value, nullptr);
  }
}

TEST(TextUtil, NextDelim) {
  struct Case {
    const char *text;
    char delim;
    Strings fields;
  } cases[] = {
      {"a, b ,c", ',', {"a", "b ", "c"}},
      {"x;;", ';', {"x", "", ""}},
      {"  one", ',', {"one"}},
      {"a,b", '\0', {"a,b"}},  // a NUL delimiter must not run past the text
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string buf = c.text;
    char *cursor = buf.data();
    Strings got;
    while (cursor) got.push_back(NextDelim(&cursor, c.delim));
    EXPECT_EQ(got, c.fields);
    EXPECT_EQ(NextDelim(&cursor, ','), nullptr);
  }
}

TEST(TextUtil, NextPossiblyQuotedString) {
  struct Case {
    const char *text;
    Strings words;  // then an empty word with the cursor left alone
  } cases[] = {
      {"\"two words\" \tplain", {"two words", "plain"}},
      {"  a\tb  ", {"a", "b"}},
      {"\"unterminated run", {"unterminated run"}},
      {"\"\" x", {"", "x"}},
      {"say\"hi\" there", {"say\"hi\"", "there"}},  // a quote inside a word is kept
      {"", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string buf = c.text;
    char *cursor = buf.data();
    for (const std::string &w : c.words) EXPECT_EQ(NextPossiblyQuotedString(&cursor), w);
    char *at = cursor;
    EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "");
    EXPECT_EQ(cursor, at);
  }
  char *none = nullptr;
  EXPECT_EQ(NextPossiblyQuotedString(&none), nullptr);
}

// --- Comparison and settings -------------------------------------------------------

TEST(TextUtil, CaseInsensitiveComparison) {
  struct Case {
    const char *a, *b;
    int equal;
  } cases[] = {
      {"Hello", "hELLO", 1}, {"", "", 1},        {"abc", "abcd", 0}, {"abcd", "abc", 0},
      {"[", "{", 0},  // differ only by bit 5 but are not letters
      {"@", "`", 0},       {"\xc3\x89", "\xc3\xa9", 0},  // only ASCII letters fold
  };
  for (const Case &c : cases) EXPECT_EQ(StringEqualsNoCase(c.a, c.b), c.equal) << c.a << " " << c.b;

  EXPECT_STREQ(StringStartsWithNoCase("Shader0=x", "shader"), "0=x");
  EXPECT_STREQ(StringStartsWithNoCase("abc", ""), "abc");
  EXPECT_EQ(StringStartsWithNoCase("sh", "shader"), nullptr);
  EXPECT_EQ(StringStartsWithNoCase("{x", "[x"), nullptr);
  EXPECT_STREQ(SkipPrefix("shader1", "shader"), "1");
  EXPECT_EQ(SkipPrefix("Shader1", "shader"), nullptr);
  EXPECT_EQ(SkipPrefix("sha", "shader"), nullptr);
}

TEST(TextUtil, ParseBool) {
  struct Case {
    const char *text;
    int accepted;
    bool value;
  } cases[] = {
      {"TRUE", 1, true}, {"oFF", 1, false}, {"Off", 1, false}, {"1", 1, true},    {"0", 1, false},
      {"Yes", 1, true},  {"nO", 1, false},  {"on", 1, true},   {"false", 1, false},
      {"y", 0, false},   {"2", 0, false},   {" on", 0, false}, {"on ", 0, false}, {"", 0, false},
      {"onn", 0, false}, {"truex", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    bool out = !c.value;  // must change only when accepted
    bool before = out;
    EXPECT_EQ(ParseBool(c.text, &out), c.accepted);
    EXPECT_EQ(out, c.accepted ? c.value : before);
    EXPECT_EQ(ParseBool(c.text, nullptr), c.accepted && c.value ? 1 : 0);
  }
}

TEST(TextUtil, StrSetAndReplaceFilename) {
  char *s = nullptr;
  StrSet(&s, "first");
  EXPECT_STREQ(s, "first");
  StrSet(&s, s);  // copying from the string being replaced
  EXPECT_STREQ(s, "first");
  StrSet(&s, "second");
  EXPECT_STREQ(s, "second");
  StrSet(&s, nullptr);
  EXPECT_EQ(s, nullptr);

  struct Case {
    const char *path, *name, *want;
  } cases[] = {
      {"a/b/c.ini", "x.png", "a/b/x.png"}, {"C:\\g\\p.cfg", "x", "C:\\g\\x"},
      {"a\\b/c", "x", "a\\b/x"},           {"a/b\\c", "x", "a/b\\x"},
      {"file.ini", "x", "x"},              {"dir/", "x", "dir/x"},
      {"", "x", "x"},
  };
  for (const Case &c : cases) {
    char *r = ReplaceFilenameWithNewPath(c.path, c.name);
    EXPECT_STREQ(r, c.want) << c.path;
    free(r);
  }
}

TEST(TextUtil, ByteArrayGrowth) {
  ByteArray a = {};
  std::vector<size_t> caps;
  for (int i = 0; i < 200; i++) {
    uint8_t b = uint8_t(i);
    ByteArray_AppendData(&a, &b, 1);
    if (caps.empty() || caps.back() != a.capacity) caps.push_back(a.capacity);
  }
  EXPECT_EQ(caps, (std::vector<size_t>{8, 20, 38, 65, 105, 165, 255}));
  ASSERT_EQ(a.size, 200u);
  for (int i = 0; i < 200; i++) ASSERT_EQ(a.data[i], uint8_t(i));

  ByteArray_Resize(&a, 10);  // shrinking keeps the buffer
  EXPECT_EQ(a.size, 10u);
  EXPECT_EQ(a.capacity, 255u);
  ByteArray_Resize(&a, 1000);  // a jump beyond the growth step takes the need
  EXPECT_EQ(a.capacity, 1000u);
  std::vector<uint8_t> big(5000, 7);
  ByteArray_AppendData(&a, big.data(), big.size());
  EXPECT_EQ(a.size, 6000u);
  EXPECT_EQ(a.data[5999], 7);
  ByteArray_AppendData(&a, nullptr, 0);
  EXPECT_EQ(a.size, 6000u);

  ByteArray_Destroy(&a);
  EXPECT_EQ(a.data, nullptr);
  ByteArray_AppendData(&a, "z", 1);  // usable again after destroy
  EXPECT_EQ(a.capacity, 8u);
  ByteArray_Destroy(&a);
}

// --- Files ---------------------------------------------------------------------------

TEST(TextUtil, ReadWholeFile) {
  skvtest::TempDir dir;
  std::string empty = dir.file("empty"), text = dir.file("text");
  ASSERT_TRUE(skvtest::WriteFileBytes(empty, "", 0));
  ASSERT_TRUE(skvtest::WriteFileBytes(text, "a\0b", 3));

  size_t len = 99;
  uint8_t *b = ReadWholeFile(empty.c_str(), &len);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(b[0], 0);
  free(b);

  b = ReadWholeFile(text.c_str(), &len);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(memcmp(b, "a\0b\0", 4), 0);
  free(b);
  b = ReadWholeFile(text.c_str(), nullptr);
  ASSERT_NE(b, nullptr);
  free(b);

  EXPECT_EQ(ReadWholeFile(dir.file("missing").c_str(), &len), nullptr);
  EXPECT_EQ(ReadWholeFile(dir.path().c_str(), &len), nullptr);  // a folder
}

// Only regular files are opened for reading, and the open never waits: a
// FIFO without a writer would hold a plain fopen for ever.  The readers run
// in a child that an alarm ends if any of them blocks.
TEST(TextUtil, ReadersOpenOnlyRegularFilesAndNeverWait) {
  skvtest::TempDir dir;
  const std::string fifo = dir.file("fifo"), file = dir.file("file");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(file, "abc", 3));
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    size_t len = 0;
    int bad = 0;
    errno = 0;
    if (OpenRegularFile(fifo.c_str()) != nullptr || errno != EINVAL) bad |= 1;
    if (ReadWholeFile(fifo.c_str(), &len) != nullptr) bad |= 2;
    if (ReadWholeFileUpTo(fifo.c_str(), 100, &len) != nullptr) bad |= 4;
    if (OpenRegularFile(dir.path().c_str()) != nullptr || errno != EISDIR) bad |= 8;
    if (OpenRegularFile(dir.file("missing").c_str()) != nullptr || errno != ENOENT) bad |= 16;
    FILE *f = OpenRegularFile(file.c_str());
    char got[4] = {};
    if (!f || fread(got, 1, 4, f) != 3 || strcmp(got, "abc") != 0) bad |= 32;
    if (f) fclose(f);
    _exit(bad);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "a reader blocked (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks, as bits";
}

// Sizes that a 32-bit length would turn negative or wrap to a small number
// must be refused, not read short.  The files are sparse.
TEST(TextUtil, ReadWholeFileRefusesHugeFiles) {
  skvtest::TempDir dir;
  const off_t sizes[] = {off_t(kReadWholeFileMax) + 1, off_t(2) << 30, (off_t(4) << 30) + 5};
  for (off_t size : sizes) {
    SCOPED_TRACE(size);
    std::string path = dir.file("big");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    size_t len = 99;
    testing::internal::CaptureStderr();
    uint8_t *b = ReadWholeFile(path.c_str(), &len);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b, nullptr);
    free(b);
    EXPECT_EQ(len, 99u);
    EXPECT_EQ(err.rfind("[io] ", 0), 0u) << err;
    EXPECT_NE(err.find(std::to_string(size)), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  }
}

// The capped form: the cap itself is read, one byte more is a quiet
// refusal, and anything unreadable is null with nothing said either.
TEST(TextUtil, ReadWholeFileUpToTakesTheCapAndRefusesQuietly) {
  skvtest::TempDir dir;
  std::string four = dir.file("four"), empty = dir.file("empty");
  ASSERT_TRUE(skvtest::WriteFileBytes(four, "wxyz", 4));
  ASSERT_TRUE(skvtest::WriteFileBytes(empty, "", 0));
  struct Case {
    std::string path;
    uint64_t cap;
    bool read;
    size_t length;
  } cases[] = {
      {four, 4, true, 4},
      {four, 3, false, 0},
      {empty, 0, true, 0},
      {dir.file("missing"), 16, false, 0},
      {dir.path(), 16, false, 0},  // a folder
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path + " cap " + std::to_string(c.cap));
    size_t len = 99;
    testing::internal::CaptureStderr();
    uint8_t *b = ReadWholeFileUpTo(c.path.c_str(), c.cap, &len);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(b != nullptr, c.read);
    EXPECT_EQ(len, c.read ? c.length : 99u);
    if (b) {
      EXPECT_EQ(b[len], 0);  // terminated like ReadWholeFile
      EXPECT_EQ(memcmp(b, "wxyz", len), 0);
    }
    free(b);
  }
}

void NoteHook(const char *message) { fprintf(stderr, "noted <%s>\n", message); }
// Stands for a box ended by a stop signal that takes its default course.
void StoppedHook(const char *) {
  signal(SIGTERM, SIG_DFL);
  raise(SIGTERM);
}

// The line is out before the hook runs: a hook whose box a stop signal
// ends, killing the process, still leaves the reason said.
TEST(TextUtilDeathTest, DiePrintsItsLineThenRunsHookThenExitsWithStatus1) {
  EXPECT_EXIT(Die("malloc failed"), testing::ExitedWithCode(1), "^Error: malloc failed\n$");
  EXPECT_EXIT(
      {
        Die_SetNotifyHook(NoteHook);
        Die("boom");
      },
      testing::ExitedWithCode(1), "^Error: boom\nnoted <boom>\n$");
  EXPECT_EXIT(
      {
        Die_SetNotifyHook(StoppedHook);
        Die("stopped");
      },
      testing::KilledBySignal(SIGTERM), "^Error: stopped\n$");
}

// --- Packed blocks ---------------------------------------------------------------------

std::string View(MemBlk m) { return m.ptr ? std::string(reinterpret_cast<const char *>(m.ptr), m.size) : "<none>"; }

MemBlk Blk(const std::vector<uint8_t> &v) { return {v.data(), v.size()}; }

TEST(TextUtil, FindIndexInMemblk) {
  // Entries "AB", "CDE" and the rest "F" (index 2 = one past the offsets).
  const std::vector<uint8_t> off16 = {2, 0, 5, 0, 'A', 'B', 'C', 'D', 'E', 'F', 0x02, 0x80};
  const std::vector<uint8_t> off32 = {2, 0, 0, 0, 5, 0, 0, 0, 'A', 'B', 'C', 'D', 'E', 'F', 0x02, 0x00};
  // The same with a byte remap table {2, 0, 1}: r = 2, count word 2.
  const std::vector<uint8_t> remap8 = {2, 0, 5, 0, 'A', 'B', 'C', 'D', 'E', 'F', 2, 0, 1, 0x02, 0x00, 0x02, 0xC0};
  struct Case {
    const std::vector<uint8_t> *block;
    size_t index;
    const char *want;
  } cases[] = {
      {&off16, 0, "AB"},  {&off16, 1, "CDE"},  {&off16, 2, "F"},  {&off16, 3, "<none>"},
      {&off32, 0, "AB"},  {&off32, 1, "CDE"},  {&off32, 2, "F"},  {&off32, 3, "<none>"},
      {&remap8, 0, "F"},  {&remap8, 1, "AB"},  {&remap8, 2, "CDE"}, {&remap8, 3, "<none>"},
  };
  for (const Case &c : cases) EXPECT_EQ(View(FindIndexInMemblk(Blk(*c.block), c.index)), c.want) << c.index;

  // 16-bit remap entries once there are 256 or more entries: 300 one-byte
  // entries (offsets 1..300) and the tail entry, remapped by {299, 5}.
  std::vector<uint8_t> big;
  for (int i = 1; i <= 300; i++) big.insert(big.end(), {uint8_t(i), uint8_t(i >> 8)});
  for (int i = 0; i < 301; i++) big.push_back(uint8_t(i * 3));
  big.insert(big.end(), {43, 1, 5, 0, 0x2C, 0x01, 0x01, 0xC0});  // remap, count 300, header r=1
  EXPECT_EQ(View(FindIndexInMemblk(Blk(big), 0)), std::string(1, char(299 * 3)));
  EXPECT_EQ(View(FindIndexInMemblk(Blk(big), 1)), std::string(1, char(5 * 3)));
  EXPECT_EQ(View(FindIndexInMemblk(Blk(big), 2)), "<none>");

  // Malformed blocks find nothing and read nothing outside themselves
  // (each is its own allocation, so a stray read shows under ASan).
  struct Bad {
    std::vector<uint8_t> block;
    size_t index;
  } bad[] = {
      {{}, 0},
      {{0x00}, 0},
      {{0x05, 0x80}, 0},                                      // 5 offsets in no room
      {{5, 0, 2, 0, 'A', 'B', 'C', 'D', 'E', 0x02, 0x80}, 1},  // entry 1 ends before it starts
      {{2, 0, 9, 0, 'A', 'B', 'C', 0x02, 0x80}, 1},           // entry 1 ends past the area
      {{0x02, 0xC0}, 0},                                      // remap without a count word
      // Remap tables one entry larger than the room before the count word.
      {{0, 0, 0, 0, 0x00, 0x00, 0x04, 0xC0}, 0},  // r = 4: 5 bytes in 4
      {{0, 0, 0, 0, 0x00, 0x01, 0x02, 0xC0}, 0},  // r = 2: three 16-bit entries in 4 bytes
      {{7, 0x00, 0x00, 0x00, 0xC0}, 0},                       // remapped to index 7 of 0 entries
  };
  for (size_t i = 0; i < std::size(bad); i++) {
    std::vector<uint8_t> own(bad[i].block);
    EXPECT_EQ(View(FindIndexInMemblk(Blk(own), bad[i].index)), "<none>") << "block " << i;
  }
}

TEST(TextUtil, FindAddrInMemblk) {
  // Three ranges: $008000 -> 20, $018000 -> 30, $7E0000 -> 25; 40 bytes.
  std::vector<uint8_t> b = {3, 0, 0x00, 0x80, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x7E, 20, 0, 0, 30, 0, 0, 25, 0, 0};
  b.resize(40);
  struct Case {
    uint32_t addr;
    int want;  // offset, -1: nothing
  } cases[] = {
      {0x008000, 20}, {0x008005, 25}, {0x017FFF, -1}, {0x018000, 30}, {0x018009, 39},
      {0x01800A, -1}, {0x7E0000, 25}, {0x7E000E, 39}, {0x007FFF, -1}, {0xFFFFFF, -1},
  };
  for (const Case &c : cases) {
    const uint8_t *p = FindAddrInMemblk(Blk(b), c.addr);
    EXPECT_EQ(p ? int(p - b.data()) : -1, c.want) << std::hex << c.addr;
  }
  const std::vector<std::vector<uint8_t>> bad = {{}, {0}, {0, 0}, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  for (const auto &v : bad) {
    std::vector<uint8_t> own(v);
    EXPECT_EQ(FindAddrInMemblk(Blk(own), 0), nullptr) << own.size();
  }
}

// --- BPS -----------------------------------------------------------------------------

struct BpsBuilder {
  std::vector<uint8_t> b;

  BpsBuilder(uint64_t sourceSize, uint64_t targetSize, uint64_t metadata = 0) {
    b = {'B', 'P', 'S', '1'};
    Num(sourceSize);
    Num(targetSize);
    Num(metadata);
  }
  void Num(uint64_t v) {
    for (;;) {
      uint8_t x = v & 0x7F;
      v >>= 7;
      if (!v) {
        b.push_back(0x80 | x);
        return;
      }
      b.push_back(x);
      v--;
    }
  }
  void Action(int kind, uint64_t len) { Num((len - 1) << 2 | uint64_t(kind)); }
  void Rel(int64_t d) { Num(uint64_t(d < 0 ? -d : d) << 1 | (d < 0)); }
  void Bytes(const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }
  void Le32(uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
  }
  std::vector<uint8_t> Finish(const std::vector<uint8_t> &source, uint32_t targetCrc) {
    Le32(crc32_compute(source.data(), source.size()));
    Le32(targetCrc);
    Le32(crc32_compute(b.data(), b.size()));
    return b;
  }
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(i * 13 + 1);
  return v;
}

// A patch that uses all four actions, including an overlapping target copy.
struct GoodPatch {
  std::vector<uint8_t> source = Pattern(1000), target, patch;
  GoodPatch() {
    auto src = [&](size_t at, size_t n) { target.insert(target.end(), source.begin() + at, source.begin() + at + n); };
    src(0, 100);                     // source read 100
    target.insert(target.end(), {'h', 'e', 'l', 'l', 'o'});  // target read
    src(500, 50);                    // source copy +500
    src(10, 10);                     // source copy -540
    for (int i = 0; i < 20; i++) target.push_back(target.back());  // target copy of the last byte, a run
    for (int i = 0; i < 5; i++) target.push_back(target[100 + i]);  // target copy back to "hello"
    src(target.size(), 10);          // source read at the same position
    BpsBuilder p(source.size(), target.size());
    p.Action(0, 100);
    p.Action(1, 5);
    p.Bytes("hello");
    p.Action(2, 50);
    p.Rel(500);
    p.Action(2, 10);
    p.Rel(-540);
    p.Action(3, 20);
    p.Rel(164);  // out is 165: copy from the byte just written
    p.Action(3, 5);
    p.Rel(100 - 184);
    p.Action(0, 10);
    patch = p.Finish(source, crc32_compute(target.data(), target.size()));
  }
};

TEST(TextUtil, ApplyBpsRoundTrip) {
  GoodPatch g;
  ASSERT_EQ(g.target.size(), 200u);
  size_t size = 0;
  uint8_t *out = ApplyBps(g.source.data(), g.source.size(), g.patch.data(), g.patch.size(), &size);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(out, out + size), g.target);
  free(out);

  // An empty target from an empty source.
  std::vector<uint8_t> none;
  BpsBuilder e(0, 0);
  std::vector<uint8_t> ep = e.Finish(none, 0);
  out = ApplyBps(nullptr, 0, ep.data(), ep.size(), &size);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(size, 0u);
  free(out);
}

TEST(TextUtil, ApplyBpsRefusesBadPatches) {
  GoodPatch g;
  const std::vector<uint8_t> &src = g.source;
  const uint32_t tcrc = crc32_compute(g.target.data(), g.target.size());
  std::vector<std::pair<const char *, std::vector<uint8_t>>> bad;

  // Damaged in transit: checksums catch it.
  auto flip = g.patch;
  flip[20] ^= 1;
  bad.push_back({"flipped byte", flip});
  bad.push_back({"truncated by 1", std::vector<uint8_t>(g.patch.begin(), g.patch.end() - 1)});
  bad.push_back({"footer only", std::vector<uint8_t>(g.patch.end() - 12, g.patch.end())});
  bad.push_back({"empty", {}});

  // Well-formed checksums, wrong content: each must be caught by its own check.
  auto make = [&](auto build, uint64_t sourceSize = 1000, uint64_t targetSize = 200, uint64_t meta = 0,
                  uint32_t crc = 0) {
    BpsBuilder p(sourceSize, targetSize, meta);
    build(p);
    return p.Finish(src, crc ? crc : tcrc);
  };
  auto all = [](BpsBuilder &p) {  // a valid body: 200 bytes straight from the source
    p.Action(0, 200);
  };
  auto magic = make(all);
  magic[3] = '2';
  magic = std::vector<uint8_t>(magic.begin(), magic.end() - 4);
  {
    BpsBuilder fix(0, 0);
    fix.b = magic;
    fix.Le32(crc32_compute(magic.data(), magic.size()));
    bad.push_back({"magic BPS2", fix.b});
  }
  bad.push_back({"source size", make(all, 999)});
  bad.push_back({"metadata", make([](BpsBuilder &p) { p.Bytes("m"); p.Action(0, 200); }, 1000, 200, 1)});
  bad.push_back({"target longer than written", make(all, 1000, 201)});
  bad.push_back({"target crc", make(all, 1000, 200, 0, tcrc ^ 1)});
  bad.push_back({"target over the cap", make(all, 1000, kBpsMaxTarget + 1)});
  bad.push_back({"source read past source", make([](BpsBuilder &p) { p.Action(0, 1001); }, 1000, 2000)});
  bad.push_back({"write past target", make([](BpsBuilder &p) { p.Action(0, 201); })});
  bad.push_back({"target read past actions", make([](BpsBuilder &p) { p.Action(1, 200); p.Bytes("short"); })});
  bad.push_back({"source copy before start", make([](BpsBuilder &p) { p.Action(2, 200); p.Rel(-1); })});
  bad.push_back({"source copy past end", make([](BpsBuilder &p) { p.Action(2, 200); p.Rel(900); })});
  bad.push_back({"source copy far offset", make([](BpsBuilder &p) { p.Action(2, 1); p.Rel(INT64_MAX / 2); })});
  bad.push_back({"target copy of nothing", make([](BpsBuilder &p) { p.Action(3, 200); p.Rel(0); })});
  bad.push_back({"target copy of unwritten",
                 make([](BpsBuilder &p) { p.Action(0, 10); p.Action(3, 190); p.Rel(10); })});
  bad.push_back({"target copy far past the target",
                 make([](BpsBuilder &p) { p.Action(0, 10); p.Action(3, 190); p.Rel(100000); })});
  bad.push_back({"target copy before start",
                 make([](BpsBuilder &p) { p.Action(0, 10); p.Action(3, 190); p.Rel(-1); })});
  bad.push_back({"number overflow", make([](BpsBuilder &p) {
                   for (int i = 0; i < 10; i++) p.b.push_back(0x7F);
                   p.b.push_back(0x81);
                 })});
  bad.push_back({"number cut by footer", make([](BpsBuilder &p) { p.Action(0, 200); p.b.push_back(0x00); })});
  bad.push_back({"offset cut by footer", make([](BpsBuilder &p) { p.Action(0, 10); p.Action(2, 190); })});

  for (auto &[name, patch] : bad) {
    // Each patch in an allocation of its own size, so a stray read shows.
    std::vector<uint8_t> own(patch);
    size_t size = 12345;
    uint8_t *out = ApplyBps(src.data(), src.size(), own.data(), own.size(), &size);
    EXPECT_EQ(out, nullptr) << name;
    EXPECT_EQ(size, 12345u) << name;
    free(out);
  }

  // The right patch on the wrong source.
  std::vector<uint8_t> other = src;
  other[0] ^= 0xFF;
  EXPECT_EQ(ApplyBps(other.data(), other.size(), g.patch.data(), g.patch.size(), nullptr), nullptr);
}

}  // namespace

namespace {

void Append(char *buffer, size_t capacity, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  AppendFormatV(buffer, capacity, format, ap);
  va_end(ap);
}

// Appending keeps what is there, cuts what does not fit, and never writes
// past the buffer, even when the text already fills it unterminated.
TEST(TextUtil, AppendFormatVKeepsCutsAndNeverOverruns) {
  struct Case {
    const char *start;
    size_t capacity;
    const char *want;
  } cases[] = {
      {"", 16, "n=42"}, {"ab", 16, "abn=42"}, {"ab", 5, "abn="}, {"abcd", 5, "abcd"}, {"abc", 4, "abc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    char buffer[32];
    memset(buffer, '#', sizeof buffer);
    memcpy(buffer, c.start, strlen(c.start) + 1);
    Append(buffer, c.capacity, "n=%d", 42);
    EXPECT_STREQ(buffer, c.want);
    for (size_t i = c.capacity; i < sizeof buffer; i++) ASSERT_EQ(buffer[i], '#') << i;
  }
  char full[4] = {'a', 'b', 'c', 'd'};  // no terminator within the capacity
  Append(full, sizeof full, "x");
  EXPECT_EQ(memcmp(full, "abcd", 4), 0);
  Append(nullptr, 8, "x");
  char one[1] = {'q'};
  Append(one, 0, "x");
  EXPECT_EQ(one[0], 'q');
}

// Outside bytes are quoted so a message cannot drive the terminal: text
// and UTF-8 pass, every control, escape, C1 control and stray byte is
// spelled out, and long text is cut at a character's start.
TEST(TextUtil, QuotedTextEscapesWhatATerminalWouldObey) {
  struct Case {
    const char *what;
    std::string in;
    size_t limit;
    std::string want;
  } cases[] = {
      {"plain text", "Frame skip = 2", 80, "Frame skip = 2"},
      {"UTF-8", "Sk\xC3\xA4rvelo \xE2\x80\x94 \xF0\x9F\x8E\xAE", 80, "Sk\xC3\xA4rvelo \xE2\x80\x94 \xF0\x9F\x8E\xAE"},
      {"an escape sequence", "\x1b[2Jgone", 80, "\\x1b[2Jgone"},
      {"tab, CR, NUL and DEL", std::string("a\tb\rc\0d\x7f", 8), 80, "a\\x09b\\x0dc\\x00d\\x7f"},
      {"a C1 control in UTF-8 (CSI)", "x\xC2\x9B" "31m", 80, "x\\xc2\\x9b31m"},
      {"the first character past the C1 controls", "\xC2\xA0", 80, "\xC2\xA0"},
      {"bytes that are no UTF-8", "\xe7\xc4\xce" "9", 80, "\\xe7\\xc4\\xce9"},
      {"an overlong slash", "\xC0\xAF", 80, "\\xc0\\xaf"},
      {"a surrogate", "\xED\xA0\x80", 80, "\\xed\\xa0\\x80"},
      {"a sequence cut by the end", "ok\xE2\x80", 80, "ok\\xe2\\x80"},
      {"cut at the limit", "abcdefgh", 4, "abcd..."},
      {"exactly the limit", "abcd", 4, "abcd"},
      {"cut before a character, not inside it", "ab\xC3\xA4" "cd", 3, "ab\xC3\xA4..."},
      {"already quoted", "\\x1b[2J", 80, "\\x1b[2J"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(QuotedText(c.in, c.limit), c.want);
    EXPECT_EQ(QuotedText(c.in.data(), c.in.size(), c.limit), c.want);
  }
  // Names are given whole: a ZIP entry name may be 512 bytes, a label or a
  // key as long as its file allows; only the bound far beyond them cuts.
  for (size_t n : {size_t(81), size_t(512), size_t(4096), kQuotedTextLimit}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(QuotedText(std::string(n, 'x')), std::string(n, 'x'));
    EXPECT_EQ(QuotedText(std::string(n, 'x').c_str()), std::string(n, 'x'));
  }
  EXPECT_EQ(QuotedText(std::string(kQuotedTextLimit + 1, 'x')), std::string(kQuotedTextLimit, 'x') + "...");
  EXPECT_EQ(QuotedText(static_cast<const char *>(nullptr)), "");
  EXPECT_EQ(QuotedText("\x1b"), "\\x1b");
}

}  // namespace
