// Cover download: serial, template and address rules as tables, the
// picture check over headers made here, the candidate loop through an
// in-test fetch over fixture files, curl through a stand-in script in a
// private system folder (and the real one against a loopback address where
// nothing listens), the single job, and the artwork folder listing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/launcher_coverart.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Stores x high byte first, the order PNG uses for its numbers: Put32(v, 16, 600) writes 00 00 02
// 58 at offsets 16 to 19. It overwrites in place without a bounds check, so v must already hold at
// + 4 bytes.
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  v[at] = uint8_t(x >> 24);
  v[at + 1] = uint8_t(x >> 16);
  v[at + 2] = uint8_t(x >> 8);
  v[at + 3] = uint8_t(x);
}

// A PNG signature and IHDR of the given sides, padded to `total` bytes
// (the check reads no further than the header).
std::vector<uint8_t> PngHeader(uint32_t w, uint32_t h, size_t total = 2048) {
  // `total` must be at least 24, because the signature, length, type and both sides fill offsets 0
  // to 23 by direct writes. The zeros after them stand where a real file has the rest of IHDR and
  // its checksum.
  std::vector<uint8_t> v(total, 0);
  const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  memcpy(v.data(), sig, 8);
  // The IHDR chunk's data length, which PNG fixes at 13. It sits in offsets 8 to 11, so a test can
  // spoil it by changing byte 11 alone.
  Put32(v, 8, 13);
  memcpy(v.data() + 12, "IHDR", 4);
  Put32(v, 16, w);
  Put32(v, 20, h);
  return v;
}

// SOI, the given segments, padded to at least 1,024 bytes.
std::vector<uint8_t> Jpeg(const std::vector<std::vector<uint8_t>> &segments, size_t total = 2048) {
  std::vector<uint8_t> v = {0xFF, 0xD8};
  for (const auto &s : segments) v.insert(v.end(), s.begin(), s.end());
  // Only ever grows the vector, so segments longer than `total` are kept whole and not cut.
  if (v.size() < total) v.resize(total, 0);
  return v;
}

// Builds a frame header segment; `marker` picks the coding, such as 0xC0 for baseline or 0xC2 for
// progressive. Height is stored before width, the reverse of the parameter order.
std::vector<uint8_t> Sof(uint8_t marker, unsigned w, unsigned h, unsigned comps = 3, int len_adjust = 0) {
  // The length counts its own two bytes but not the marker's: 2 + precision 1 + height 2 + width 2
  // + count 1 = 8, plus 3 for each component. Three components give 17, so the segment is 19 bytes
  // long. `len_adjust` shifts the stated length, and the padding below follows it, so the next
  // segment still starts where the length says.
  unsigned len = 8 + 3 * comps + unsigned(len_adjust);
  std::vector<uint8_t> s = {0xFF, marker, uint8_t(len >> 8), uint8_t(len), 8, uint8_t(h >> 8), uint8_t(h),
                            uint8_t(w >> 8), uint8_t(w), uint8_t(comps)};
  while (s.size() < 2 + len) s.push_back(0);
  return s;
}

// An application segment of length 16, which with its marker takes 18 bytes. Its payload is all
// zeros, without the usual identifier, so a reader has to step over it by its length alone.
std::vector<uint8_t> App0() {
  std::vector<uint8_t> s = {0xFF, 0xE0, 0, 16};
  s.resize(2 + 16, 0);
  return s;
}

// Letter case, the separator and the dot may vary: "slus_012.34" becomes "SLUS-01234", and so does
// "slus01234". The dot is accepted only after the third digit, which is why "SLUS-01.234" is
// refused although removing its dot would leave a good serial.
TEST(CoverSerial, NormalizesTheAcceptedFormsOnly) {
  struct Case {
    const char *in;
    const char *want;  // null: refused
  } cases[] = {
      {"slus_012.34", "SLUS-01234"}, {"SLUS-01234", "SLUS-01234"}, {"slus01234", "SLUS-01234"},
      {"ABCD_01234", "ABCD-01234"},  {"SLUS-0123", nullptr},       {"SLU-01234", nullptr},
      {"SLUS-012345", nullptr},      {"SLUS-01.234", nullptr},     {"SLUS-012..34", nullptr},
      {"SLUS--01234", nullptr},      {"SLUS-0123a", nullptr},      {"", nullptr},
      {"1LUS-01234", nullptr},       {"SLUS 01234", nullptr},      {"SLUS-012.3.4", nullptr},
  };
  for (const Case &c : cases) {
    // Eleven bytes hold the ten characters of a normal serial and the terminator. The junk put in
    // first shows that a refusal empties the buffer and does not merely leave it alone.
    char out[11] = "garbage";
    int ok = launcher_cover_serial(c.in, out);
    if (c.want) {
      EXPECT_EQ(ok, 1) << c.in;
      EXPECT_STREQ(out, c.want) << c.in;
    } else {
      EXPECT_EQ(ok, 0) << c.in;
      EXPECT_STREQ(out, "") << c.in;
    }
  }
}

// Covers the length limit, the required placeholder and the characters and host forms a template
// may not have. Query, port and percent escape are each put into an address that is otherwise
// acceptable, so a refusal points to that one part.
TEST(CoverTemplate, AcceptsOnlyPlainHttpsWithThePlaceholder) {
  std::string long_ok = "https://a/" + std::string(399 - 10 - 8, 'x') + "{serial}";
  ASSERT_EQ(long_ok.size(), 399u);
  std::string too_long = long_ok + "x";
  struct Case {
    std::string tmpl;
    bool ok;
  } cases[] = {
      {"https://covers.example/{serial}.png", true},
      {"https://c/{serial}/{serial}_f.jpg", true},
      {long_ok, true},
      {too_long, false},
      {"https://covers.example/cover.png", false},
      {"https://covers.example/{serial}.png?x=1", false},
      {"https://covers.example:8443/{serial}.png", false},
      {"https://covers.example/%7B{serial}", false},
      {"http://covers.example/{serial}.png", false},
      {"https://-covers/{serial}", false},
      {"https://{serial}", false},
      {"https://c/{serial", false},
      {"", false},
  };
  for (const Case &c : cases) EXPECT_EQ(launcher_cover_template_ok(c.tmpl.c_str()), c.ok) << c.tmpl;
  EXPECT_FALSE(launcher_cover_template_ok(nullptr));
  // The second argument withdraws the offer even when the template is good. With false, the answer
  // follows the template check.
  EXPECT_TRUE(launcher_cover_fetch_offered("https://c/{serial}", false));
  EXPECT_FALSE(launcher_cover_fetch_offered("https://c/{serial}", true));
  EXPECT_FALSE(launcher_cover_fetch_offered("https://c/x", false));
}

// The output size includes the terminator, and an address that does not fit is given up whole: the
// caller gets 0 and an empty string, not a shortened address.
TEST(CoverUrl, ReplacesEveryPlaceholderAndFailsWhenItDoesNotFit) {
  char out[64];
  // The serial is passed in its raw form on purpose: the function normalizes it itself before
  // putting it in both places.
  ASSERT_EQ(launcher_cover_url("https://c/{serial}/{serial}.png", "slus_012.34", out, sizeof out), 1);
  EXPECT_STREQ(out, "https://c/SLUS-01234/SLUS-01234.png");
  const char *t = "https://c/{serial}";  // 20 characters once built
  // 20 characters and the terminator need exactly 21 bytes, so 21 succeeds and the 20 tried next
  // is one too few.
  EXPECT_EQ(launcher_cover_url(t, "SLUS-01234", out, 21), 1);
  EXPECT_STREQ(out, "https://c/SLUS-01234");
  EXPECT_EQ(launcher_cover_url(t, "SLUS-01234", out, 20), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(launcher_cover_url(t, "SLUS-0123", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(launcher_cover_url("https://c/x", "SLUS-01234", out, sizeof out), 0);
}

// Runs one table through both the memory check and the file check, so the two must agree on each
// row. Refused inputs mostly differ from an accepted one in a single detail, named in the row's
// `why`.
TEST(CoverCheck, PngAndJpegHeadersTable) {
  std::vector<uint8_t> png_ok = PngHeader(600, 600);
  std::vector<uint8_t> png_small_side = PngHeader(63, 500);
  std::vector<uint8_t> png_big_side = PngHeader(600, 4097);
  std::vector<uint8_t> png_edges = PngHeader(64, 4096);
  std::vector<uint8_t> png_short = PngHeader(600, 600, 1023);
  std::vector<uint8_t> png_min = PngHeader(600, 600, 1024);
  std::vector<uint8_t> png_bad_ihdr = PngHeader(600, 600);
  // Byte 11 is the low byte of the IHDR length, so 13 becomes 12 while signature, type and sides
  // stay good.
  png_bad_ihdr[11] = 12;
  // 8 MiB is 8 * 1,024 * 1,024 = 8,388,608 bytes; this is one more, and the next vector is exactly
  // the limit.
  std::vector<uint8_t> png_too_big = PngHeader(600, 600, 8388609);
  std::vector<uint8_t> png_max = PngHeader(600, 600, 8388608);

  std::vector<uint8_t> sof2 = Jpeg({App0(), Sof(0xC2, 600, 600)});
  // The bytes run FF, FF D0, FF C0: the lone FF is fill before a marker, and D0 is a restart
  // marker that carries no length. Reading a length after D0 would take the frame's own marker for
  // it and lose the frame.
  std::vector<uint8_t> sof0_fill = Jpeg({App0(), {0xFF}, {0xFF, 0xD0}, Sof(0xC0, 640, 480, 1)});
  std::vector<uint8_t> sof9 = Jpeg({App0(), Sof(0xC9, 600, 600)});
  std::vector<uint8_t> sof3 = Jpeg({App0(), Sof(0xC3, 600, 600)});
  // C4 lies among the C0 to CF markers but is a Huffman table, not a frame. Its length 4 covers
  // the two length bytes and two of payload, so skipping it lands exactly on the SOF1 marker.
  std::vector<uint8_t> dht_then_sof = Jpeg({{0xFF, 0xC4, 0, 4, 0, 0}, Sof(0xC1, 100, 100)});
  std::vector<uint8_t> sos_first = Jpeg({{0xFF, 0xDA, 0, 4, 0, 0}, Sof(0xC0, 100, 100)});
  std::vector<uint8_t> eoi_first = Jpeg({{0xFF, 0xD9}, Sof(0xC0, 100, 100)});
  // A length counts its own two bytes, so 1 is impossible. The good frame after it must not rescue
  // the file.
  std::vector<uint8_t> zero_len = Jpeg({{0xFF, 0xE1, 0, 1}, Sof(0xC0, 100, 100)});
  // The length, 8 + 3 * 5 = 23, agrees with the count here, so only the number of components can
  // be the reason for refusal.
  std::vector<uint8_t> comps5 = Jpeg({Sof(0xC0, 100, 100, 5)});
  // States length 18 where three components need 17. The segment really holds the extra byte, so
  // it does not run out of data; only the mismatch is wrong.
  std::vector<uint8_t> len_mismatch = Jpeg({Sof(0xC0, 100, 100, 3, 1)});
  std::vector<uint8_t> jpeg_small = Jpeg({Sof(0xC0, 63, 100)});
  std::vector<uint8_t> not_marker = Jpeg({{0x00, 0xE0}, Sof(0xC0, 100, 100)});
  // The stated length is 0x7FFF = 32,767, far beyond the 2,048 bytes there are, so a reader that
  // trusted it would leave the buffer.
  std::vector<uint8_t> past_end = Jpeg({{0xFF, 0xE0, 0x7F, 0xFF}});
  std::vector<uint8_t> only_fill = Jpeg({}, 2048);
  std::fill(only_fill.begin() + 2, only_fill.end(), 0xFF);  // more than 4,096 markers would be needed
  std::vector<uint8_t> html(2048, 'x');
  // Copies the 15 characters without the terminator, so the page is text from end to end. At 2,048
  // bytes it passes the size floor and has to be refused by its contents.
  memcpy(html.data(), "<!DOCTYPE html>", 15);

  // Rows point at the vectors above, which avoids copying the 8 MiB ones; the vectors must
  // therefore stay alive and unmoved until the loop is done.
  struct Case {
    const std::vector<uint8_t> *bytes;
    int w, h;  // 0 0: refused
    const char *why;
  } cases[] = {
      {&png_ok, 600, 600, "PNG"},
      {&png_edges, 64, 4096, "PNG at the side limits"},
      {&png_small_side, 0, 0, "PNG 63 wide"},
      {&png_big_side, 0, 0, "PNG 4,097 high"},
      {&png_short, 0, 0, "1,023 bytes"},
      {&png_min, 600, 600, "exactly 1,024 bytes"},
      {&png_max, 600, 600, "exactly 8 MiB"},
      {&png_too_big, 0, 0, "one byte over 8 MiB"},
      {&png_bad_ihdr, 0, 0, "IHDR length 12"},
      {&sof2, 600, 600, "progressive JPEG"},
      {&sof0_fill, 640, 480, "fill byte and a restart marker before SOF0"},
      {&dht_then_sof, 100, 100, "DHT skipped, SOF1"},
      {&sof9, 0, 0, "arithmetic coding"},
      {&sof3, 0, 0, "lossless"},
      {&sos_first, 0, 0, "scan before the frame"},
      {&eoi_first, 0, 0, "end before the frame"},
      {&zero_len, 0, 0, "segment length 1"},
      {&comps5, 0, 0, "five components"},
      {&len_mismatch, 0, 0, "frame length not 8 + 3n"},
      {&jpeg_small, 0, 0, "JPEG 63 wide"},
      {&not_marker, 0, 0, "a byte that starts no marker"},
      {&past_end, 0, 0, "segment past the end of the file"},
      {&only_fill, 0, 0, "fill bytes to the end"},
      {&html, 0, 0, "an HTML page"},
  };
  skvtest::TempDir dir;
  for (const Case &c : cases) {
    // The sides start at -1 so that a refusal has to write 0 into both; outputs left untouched
    // would fail the comparison.
    int w = -1, h = -1;
    bool ok = launcher_cover_check_bytes(c.bytes->data(), c.bytes->size(), &w, &h);
    EXPECT_EQ(ok, c.w != 0) << c.why;
    EXPECT_EQ(w, c.w) << c.why;
    EXPECT_EQ(h, c.h) << c.why;
    std::string path = dir.file("pic");
    ASSERT_TRUE(skvtest::WriteFileBytes(path, c.bytes->data(), c.bytes->size()));
    // Set back to -1, or the values left by the memory check would pass for results of the file
    // check.
    w = h = -1;
    EXPECT_EQ(launcher_cover_check_file(path.c_str(), &w, &h), c.w != 0) << c.why << " (file)";
    EXPECT_EQ(w, c.w) << c.why << " (file)";
  }
  // Files that cannot be read count as refused pictures: a missing one gives false and a zero
  // width, and a folder's path gives false too.
  int w = -1, h = -1;
  EXPECT_FALSE(launcher_cover_check_file(dir.file("missing").c_str(), &w, &h));
  EXPECT_EQ(w, 0);
  EXPECT_FALSE(launcher_cover_check_file(dir.path().c_str(), &w, &h)) << "a folder";
}

// Pins the wording by plain number, so renumbering a state without moving its text shows up here.
// Codes just outside the range, 0 and 10, must give an empty string and not null, since
// EXPECT_STREQ tells the two apart.
TEST(CoverStateText, EveryCodeAndNoOther) {
  EXPECT_STREQ(launcher_cover_state_text(1), "Fetching the cover...");
  EXPECT_STREQ(launcher_cover_state_text(2), "Cover saved.");
  EXPECT_STREQ(launcher_cover_state_text(3), "No cover for this disc at the source.");
  EXPECT_STREQ(launcher_cover_state_text(4), "The cover could not be fetched (no network?).");
  EXPECT_STREQ(launcher_cover_state_text(5), "The file that came back is not a picture.");
  EXPECT_STREQ(launcher_cover_state_text(6), "This disc has no serial to look up.");
  EXPECT_STREQ(launcher_cover_state_text(7), "This system has no curl to fetch the cover with.");
  EXPECT_STREQ(launcher_cover_state_text(8), "The cover could not be saved in the game folder.");
  EXPECT_STREQ(launcher_cover_state_text(9), "This game does not name a place to fetch covers from.");
  EXPECT_STREQ(launcher_cover_state_text(0), "");
  EXPECT_STREQ(launcher_cover_state_text(10), "");
}

// --- The candidate loop through an in-test fetch ---------------------------

// What the fake source answers for a serial: 'p' a picture, 'h' an HTML
// page with 200, 'n' 404, 'f' a failure, 't' no tool; a serial not listed
// gets 404.  Each fetch also leaves a code file, as curl's would be.
struct FakeSource {
  // Keyed by the normalized serial, because that is the form that appears in the address.
  std::map<std::string, char> answers;
  // One entry for each fetch, in call order and with repeats kept, so its size is the number of
  // fetches and its last entry the latest serial tried.
  std::vector<std::string> asked;
};

// Answers as a real download would, including the files it leaves, so the caller's cleaning up is
// tested along with its result codes.
int FakeFetch(void *user, const char *url, const char *path) {
  FakeSource *src = static_cast<FakeSource *>(user);
  std::string u = url;
  std::string serial = u.substr(u.rfind('/') + 1, 10);
  src->asked.push_back(serial);
  std::string code = std::string(path) + ".code";
  skvtest::WriteFileBytes(code, "200", 3);
  auto it = src->answers.find(serial);
  char a = it == src->answers.end() ? 'n' : it->second;
  if (a == 'p' || a == 'h') {
    // The page is 4,096 bytes, over the 1,024 minimum, so it is refused for its contents and not
    // its size.
    std::vector<uint8_t> bytes = a == 'p' ? PngHeader(256, 256) : std::vector<uint8_t>(4096, '<');
    skvtest::WriteFileBytes(path, bytes.data(), bytes.size());
    return kCoverFetchOk;
  }
  // A failing download may leave a partial file behind.
  skvtest::WriteFileBytes(path, "partial", 7);
  // Any letter other than 'p', 'h', 'n' and 'f' ends as no tool, so a mistyped answer in a table
  // would act like 't'.
  return a == 'n' ? kCoverFetchNotFound : a == 'f' ? kCoverFetchFailed : kCoverFetchNoTool;
}

const char kTmpl[] = "https://covers.test/{serial}";

// A saved cover wins over earlier misses. Otherwise the order is non-picture, then failure, then
// 404, whatever order they came in. A missing tool ends the loop at once, since no later candidate
// could fare better, but it is reported only if no failure or non-picture came before: 'f' then
// 't' makes two fetches and gives kCoverNetworkFailed.
TEST(CoverFetchSync, ResultCodesAndTheirPrecedence) {
  struct Case {
    std::vector<std::pair<const char *, char>> candidates;
    int want;
    int fetches;
    const char *why;
  } cases[] = {
      {{{"AAAA-00001", 'p'}}, kCoverSaved, 1, "saved"},
      {{{"AAAA-00001", 'n'}, {"AAAA-00002", 'p'}}, kCoverSaved, 2, "the second candidate has it"},
      {{{"AAAA-00001", 'n'}, {"AAAA-00002", 'n'}}, kCoverNoneAtSource, 2, "404 for all"},
      {{{"AAAA-00001", 'f'}}, kCoverNetworkFailed, 1, "network failure"},
      {{{"AAAA-00001", 'f'}, {"AAAA-00002", 'n'}}, kCoverNetworkFailed, 2, "failure outranks 404"},
      {{{"AAAA-00001", 'h'}}, kCoverNotPicture, 1, "HTML with 200"},
      {{{"AAAA-00001", 'f'}, {"AAAA-00002", 'h'}}, kCoverNotPicture, 2, "non-picture outranks failure"},
      {{{"AAAA-00001", 'h'}, {"AAAA-00002", 'f'}}, kCoverNotPicture, 2, "in either order"},
      {{{"AAAA-00001", 't'}, {"AAAA-00002", 'p'}}, kCoverNoTool, 1, "no tool stops the loop"},
      {{{"AAAA-00001", 'f'}, {"AAAA-00002", 't'}}, kCoverNetworkFailed, 2, "no tool after a failure"},
      {{{"AAAA-00001", 'h'}, {"AAAA-00002", 'f'}, {"AAAA-00003", 't'}}, kCoverNotPicture, 3,
       "no tool after a non-picture"},
      {{{"AAAA-001", 'p'}, {"bad", 'p'}}, kCoverNoSerial, 0, "nothing normalizes"},
      {{{"aaaa_000.01", 'n'}, {"AAAA-00001", 'p'}, {"aaaa00001", 'p'}}, kCoverNoneAtSource, 1,
       "duplicates fetched once"},
  };
  for (const Case &c : cases) {
    skvtest::TempDir dir;
    FakeSource src;
    std::vector<const char *> serials;
    for (const auto &[s, a] : c.candidates) {
      char norm[11];
      // Different spellings of one serial share a key, and emplace keeps the first answer. In the
      // duplicates row all three become AAAA-00001 with 'n', so one fetch and kCoverNoneAtSource
      // are expected. Serials that do not normalize get no answer but are still passed on below.
      if (launcher_cover_serial(s, norm)) src.answers.emplace(norm, a);
      serials.push_back(s);
    }
    std::string dest = dir.file("cover.png");
    // Filled with junk so the failing rows prove that it is emptied.
    char saved[16] = "junk";
    int r = launcher_cover_fetch_sync(kTmpl, serials.data(), int(serials.size()), dest.c_str(), FakeFetch, &src,
                                      saved);
    EXPECT_EQ(r, c.want) << c.why;
    EXPECT_EQ(int(src.asked.size()), c.fetches) << c.why;
    // Lists the whole folder, since the fake fetch leaves a code file each time and a partial file
    // on failure. None may remain, from the last candidate or from earlier ones.
    std::vector<std::string> left = skvtest::ListDir(dir.path());
    if (r == kCoverSaved) {
      EXPECT_EQ(left, std::vector<std::string>{"cover.png"}) << c.why;
      // The loop ends on success, so the serial asked for last is the one that was saved.
      EXPECT_STREQ(saved, src.asked.back().c_str()) << c.why;
      int w = 0, h = 0;
      EXPECT_TRUE(launcher_cover_check_file(dest.c_str(), &w, &h));
    } else {
      EXPECT_TRUE(left.empty()) << c.why << ": " << (left.empty() ? "" : left[0]);
      EXPECT_STREQ(saved, "") << c.why;
    }
  }
}

// Each call has one bad argument and must be refused before any fetch, which the empty `asked`
// list confirms at the end. Passing null for the saved serial is allowed in all of them.
TEST(CoverFetchSync, ArgumentFailuresComeFirst) {
  skvtest::TempDir dir;
  FakeSource src;
  const char *one[] = {"AAAA-00001"};
  std::string dest = dir.file("c.png");
  // The folder path, a slash and the filler add up to 1,025 characters, which is too long for a
  // destination.
  std::string long_dest = dir.path() + "/" + std::string(1025 - dir.path().size() - 1, 'd');
  ASSERT_EQ(long_dest.size(), 1025u);
  EXPECT_EQ(launcher_cover_fetch_sync(kTmpl, one, 1, "", FakeFetch, &src, nullptr), kCoverSaveFailed);
  EXPECT_EQ(launcher_cover_fetch_sync(kTmpl, one, 1, long_dest.c_str(), FakeFetch, &src, nullptr), kCoverSaveFailed);
  EXPECT_EQ(launcher_cover_fetch_sync("https://c/x?{serial}", one, 1, dest.c_str(), FakeFetch, &src, nullptr),
            kCoverNoTemplate);
  std::string t400 = "https://c/" + std::string(400 - 18, 'x') + "{serial}";
  EXPECT_EQ(launcher_cover_fetch_sync(t400.c_str(), one, 1, dest.c_str(), FakeFetch, &src, nullptr), kCoverNoTemplate);
  // The array holds a good serial but the count says 0; the count decides, so there is nothing to
  // look up.
  EXPECT_EQ(launcher_cover_fetch_sync(kTmpl, one, 0, dest.c_str(), FakeFetch, &src, nullptr), kCoverNoSerial);
  EXPECT_TRUE(src.asked.empty());
}

TEST(CoverFetchSync, AFailedSaveKeepsTheOldDestinationAndLeavesNoWorkFile) {
  skvtest::TempDir dir;
  // A non-empty folder in the destination's place: rename(2) cannot
  // replace it, and nothing of it may be deleted.
  std::string dest = dir.file("cover.png");
  ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
  ASSERT_TRUE(skvtest::WriteFileBytes(dest + "/keep", "k", 1));
  FakeSource src;
  // The fetch delivers a good picture, so the failure can only come from moving it into place.
  src.answers["AAAA-00001"] = 'p';
  const char *one[] = {"AAAA-00001"};
  char saved[16];
  EXPECT_EQ(launcher_cover_fetch_sync(kTmpl, one, 1, dest.c_str(), FakeFetch, &src, saved), kCoverSaveFailed);
  EXPECT_STREQ(saved, "");
  EXPECT_TRUE(skvtest::FileExists(dest + "/keep"));
  // Only the folder itself is left, so the downloaded work file was removed although it could not
  // be moved.
  EXPECT_EQ(skvtest::ListDir(dir.path()), std::vector<std::string>{"cover.png"});
}

// --- curl through a stand-in ----------------------------------------------

// A stand-in curl that refuses (exit 99, no output) unless its arguments
// are exactly the ones a download must pass; the address's last component
// picks what it does.
const char kFakeCurl[] = R"(#!/bin/sh
[ $# -eq 14 ] && [ "$1" = -s ] && [ "$2" = -S ] && [ "$3" = -L ] && [ "$4" = --max-time ] && [ "$5" = 20 ] \
  && [ "$6" = --proto ] && [ "$7" = =https ] && [ "$8" = --proto-redir ] && [ "$9" = =https ] \
  && [ "${10}" = -o ] && [ "${12}" = -w ] && [ "${13}" = "%{http_code}" ] || exit 99
out="${11}"
url="${14}"
echo "$url" >> "$FAKE_CURL_LOG"
case "${url##*/}" in
  ok.png) cat "$FAKE_CURL_FIXTURE" > "$out"; printf 200 ;;
  nl.png) cat "$FAKE_CURL_FIXTURE" > "$out"; printf '200\n' ;;
  missing.png) echo '<html>' > "$out"; printf 404 ;;
  fail.png) echo partial > "$out"; printf 000; exit 6 ;;
  okexit7.png) cat "$FAKE_CURL_FIXTURE" > "$out"; printf 200; exit 7 ;;
  silent.png) cat "$FAKE_CURL_FIXTURE" > "$out" ;;
  four.png) cat "$FAKE_CURL_FIXTURE" > "$out"; printf 2000 ;;
  garbage.png) cat "$FAKE_CURL_FIXTURE" > "$out"; printf 'x2y' ;;
  sleep.png) echo partial > "$out"; sleep 30 & echo $! > "$FAKE_CURL_LOG.sleep"; wait $!; echo finished >> "$FAKE_CURL_LOG" ;;
esac
)";

class CoverCurl : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_dir_ = dir_.file("bin");
    ASSERT_EQ(mkdir(tool_dir_.c_str(), 0755), 0);
    std::string tool = tool_dir_ + "/curl";
    ASSERT_TRUE(skvtest::WriteFileBytes(tool, kFakeCurl, strlen(kFakeCurl)));
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    fixture_ = dir_.file("fixture.png");
    std::vector<uint8_t> png = PngHeader(300, 400);
    ASSERT_TRUE(skvtest::WriteFileBytes(fixture_, png.data(), png.size()));
    // The script has no spare argument for these paths, since it insists on exactly 14, so it gets
    // them through the environment it inherits from this process.
    setenv("FAKE_CURL_FIXTURE", fixture_.c_str(), 1);
    // The script creates the log itself, after its argument check. No log therefore means that it
    // never ran or that it refused its arguments.
    setenv("FAKE_CURL_LOG", dir_.file("log").c_str(), 1);
    plat_set_system_program_dir_override(tool_dir_.c_str());
  }
  void TearDown() override {
    plat_set_system_program_dir_override(nullptr);
    launcher_cover_set_tool_wait_ms(0);
    unsetenv("FAKE_CURL_FIXTURE");
    unsetenv("FAKE_CURL_LOG");
  }
  skvtest::TempDir dir_;
  std::string tool_dir_, fixture_;
};

// Success needs all three: exit code 0, a status of exactly 200, and that status being present.
// Exit 7 after a printed 200 still fails, and "2000" is not read as 200, while a trailing newline
// is accepted. On any other result the output file must be gone, even when it held a good picture.
TEST_F(CoverCurl, ResultsFromStatusExitCodeAndOutput) {
  struct Case {
    const char *name;
    int want;
    bool file_kept;
  } cases[] = {
      {"ok.png", kCoverFetchOk, true},         {"nl.png", kCoverFetchOk, true},
      {"missing.png", kCoverFetchNotFound, false}, {"fail.png", kCoverFetchFailed, false},
      {"okexit7.png", kCoverFetchFailed, false}, {"silent.png", kCoverFetchFailed, false},
      {"four.png", kCoverFetchFailed, false},  {"garbage.png", kCoverFetchFailed, false},
  };
  for (const Case &c : cases) {
    std::string out = dir_.file("out.part");
    std::string url = std::string("https://covers.test/x/") + c.name;
    EXPECT_EQ(launcher_cover_fetch_curl(nullptr, url.c_str(), out.c_str()), c.want) << c.name;
    EXPECT_EQ(skvtest::FileExists(out), c.file_kept) << c.name;
    EXPECT_FALSE(skvtest::FileExists(out + ".code")) << c.name;
    // Clears the file a successful case keeps, so the next case cannot mistake it for its own.
    unlink(out.c_str());
  }
  // Every case reached the stand-in with the right arguments.
  std::string log = skvtest::ReadText(dir_.file("log"));
  // A refused argument list ends with exit 99, which the caller would also report as
  // kCoverFetchFailed, so the failing cases alone prove little. The script logs only once its
  // check has passed, hence one line for each of the 8 cases.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8) << log;
}

TEST_F(CoverCurl, RefusesBadAddressesAndPathsWithoutRunningTheTool) {
  std::string out = dir_.file("o");
  // 1,040 characters with the slash, which is too long for an output path.
  std::string long_path = "/" + std::string(1039, 'p');
  std::string url440 = "https://" + std::string(440, 'a');
  std::string url439 = "https://" + std::string(432, 'a') + "/ok.png";
  ASSERT_EQ(url439.size() - 8, 439u);
  const char *bad_urls[] = {"http://c/ok.png", "https://", "https://c/ok.png?x", "https://c:1/ok.png",
                            "https://c/o k.png", "file:///etc/passwd", url440.c_str()};
  for (const char *u : bad_urls) EXPECT_EQ(launcher_cover_fetch_curl(nullptr, u, out.c_str()), kCoverFetchFailed) << u;
  EXPECT_EQ(launcher_cover_fetch_curl(nullptr, "https://c/ok.png", ""), kCoverFetchFailed);
  EXPECT_EQ(launcher_cover_fetch_curl(nullptr, "https://c/ok.png", long_path.c_str()), kCoverFetchFailed);
  // Has to come before the accepted address below, whose run creates the log.
  EXPECT_FALSE(skvtest::FileExists(dir_.file("log")));
  EXPECT_EQ(launcher_cover_fetch_curl(nullptr, url439.c_str(), out.c_str()), kCoverFetchOk);
}

TEST_F(CoverCurl, AMissingToolOrAFolderInItsPlaceIsResultThree) {
  std::string empty = dir_.file("empty");
  ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
  plat_set_system_program_dir_override(empty.c_str());
  EXPECT_FALSE(launcher_cover_tool_available());
  EXPECT_EQ(launcher_cover_fetch_curl(nullptr, "https://c/ok.png", dir_.file("o").c_str()), kCoverFetchNoTool);
  // A folder named curl can carry execute permission too, so finding the name is not enough: it
  // must be a file.
  ASSERT_EQ(mkdir((empty + "/curl").c_str(), 0755), 0);
  EXPECT_FALSE(launcher_cover_tool_available());
  std::string long_dir = "/" + std::string(290, 'd');
  plat_set_system_program_dir_override(long_dir.c_str());
  EXPECT_EQ(launcher_cover_fetch_curl(nullptr, "https://c/ok.png", dir_.file("o").c_str()), kCoverFetchNoTool);
  // The tool is found again right after the refusals above, so availability is looked up on each
  // call and an earlier "no" is not remembered.
  plat_set_system_program_dir_override(tool_dir_.c_str());
  EXPECT_TRUE(launcher_cover_tool_available());
}

TEST_F(CoverCurl, AHangingToolIsKilledAtTheTimeLimit) {
  launcher_cover_set_tool_wait_ms(300);
  std::string out = dir_.file("o");
  EXPECT_EQ(launcher_cover_fetch_curl(nullptr, "https://c/sleep.png", out.c_str()), kCoverFetchFailed);
  // The tool leaves its "finished" mark only after its 30 s: none means the
  // limit ended it.  How far it got before that depends on how slow the
  // machine was to start it (on a busy one it may not have logged the URL
  // yet), so only what holds either way is checked.
  const std::string log = skvtest::ReadText(dir_.file("log"));
  EXPECT_TRUE(log.empty() || log == "https://c/sleep.png\n") << log;
  // The tool's own sleep outlives the tool it was started by: ended here,
  // so no test leaves a process behind.
  const std::string sleeper = skvtest::ReadText(dir_.file("log.sleep"));
  // A missing or empty pid file makes atoi give 0, and kill with 0 would signal this test's whole
  // process group, so only a positive pid is used.
  if (const int pid = atoi(sleeper.c_str()); pid > 0) kill(pid, SIGKILL);
  EXPECT_FALSE(skvtest::FileExists(out));
  EXPECT_FALSE(skvtest::FileExists(out + ".code"));
}

TEST_F(CoverCurl, TheWholeDownloadThroughTheToolLeavesOnlyTheCover) {
  std::string dest = dir_.file("cover.png");
  const char *serials[] = {"SLUS-01234"};
  char saved[16];
  EXPECT_EQ(launcher_cover_fetch_sync("https://covers.test/{serial}/ok.png", serials, 1, dest.c_str(), nullptr,
                                      nullptr, saved),
            kCoverSaved);
  EXPECT_STREQ(saved, "SLUS-01234");
  EXPECT_EQ(skvtest::ReadText(dir_.file("log")),
            "https://covers.test/SLUS-01234/ok.png\n");
  // The fetch's work files (of names its own) are gone.
  EXPECT_EQ(skvtest::ListDir(dir_.path()), (std::vector<std::string>{"bin", "cover.png", "fixture.png", "log"}));
  // Uses the same destination again, so a failed download is tried over a cover that already
  // exists.
  EXPECT_EQ(launcher_cover_fetch_sync("https://covers.test/{serial}/missing.png", serials, 1, dest.c_str(), nullptr,
                                      nullptr, saved),
            kCoverNoneAtSource);
  EXPECT_TRUE(skvtest::FileExists(dest)) << "a 404 leaves the saved cover alone";
}

// --- The job ------------------------------------------------------------------

// A fetch that waits until the test lets it go.
struct Gate {
  // Guards `open`. `calls` is atomic because it is changed and read without this lock. The gate
  // must outlive the job that uses it, so the test waits for the finish before it returns.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> calls{0};
};

// Blocks until the gate opens, which holds the job in its running state for as long as the test
// needs. It must not run on the thread that starts the job, since that same thread opens the gate
// later.
int GatedFetch(void *user, const char *, const char *path) {
  Gate *g = static_cast<Gate *>(user);
  g->calls++;
  std::unique_lock<std::mutex> lock(g->m);
  // The predicate covers a gate opened before the wait begins, when the notification would
  // otherwise be missed, as well as wakeups without cause.
  g->cv.wait(lock, [g] { return g->open; });
  std::vector<uint8_t> png = PngHeader(128, 128);
  skvtest::WriteFileBytes(path, png.data(), png.size());
  return kCoverFetchOk;
}

// Polls while the job answers 1, which means still running. If the polling gives up, r is still 1
// and the caller's comparison with a result code fails.
int WaitForFinish(char *saved) {
  int r = 1;
  skvtest::PollUntil([&] { return (r = launcher_cover_job_poll(saved)) != 1; });
  return r;
}

TEST(CoverJob, OneJobAtATimeAndTheFinishIsReportedOnce) {
  skvtest::TempDir dir;
  std::string dest = dir.file("cover.png");
  Gate gate;
  // One that does not normalize, two spellings of the same serial, and another good one. The job
  // should skip the first, fetch SLUS-01234 once and stop there, which is why a single call is
  // expected below.
  const char *serials[] = {"bad", "slus_012.34", "SLUS01234", "SCES-00001"};
  ASSERT_EQ(launcher_cover_job_start(kTmpl, serials, 4, dest.c_str(), GatedFetch, &gate), 1);
  EXPECT_EQ(launcher_cover_job_poll(nullptr), 1);
  std::string other = dir.file("other.png");
  // The gate is still shut, so the first job is certainly running and this refusal does not depend
  // on timing. Its destination differs so that a wrongly accepted second job would leave a file to
  // find.
  EXPECT_EQ(launcher_cover_job_start(kTmpl, serials, 4, other.c_str(), GatedFetch, &gate), 0);
  EXPECT_FALSE(launcher_cover_job_take_finished());
  {
    std::lock_guard<std::mutex> lock(gate.m);
    gate.open = true;
  }
  gate.cv.notify_all();
  char saved[16] = "";
  EXPECT_EQ(WaitForFinish(saved), kCoverSaved);
  EXPECT_STREQ(saved, "SLUS-01234");
  EXPECT_EQ(gate.calls.load(), 1);
  // The finish flag is cleared by taking it, so a second call gives false, while the result itself
  // can still be polled.
  EXPECT_TRUE(launcher_cover_job_take_finished());
  EXPECT_FALSE(launcher_cover_job_take_finished());
  EXPECT_EQ(launcher_cover_job_poll(nullptr), kCoverSaved) << "a finished job stays readable";
  EXPECT_TRUE(skvtest::FileExists(dest));
  EXPECT_FALSE(skvtest::FileExists(other));
  // The earlier job has finished, so this refusal is due to the empty destination and not to a job
  // in progress.
  EXPECT_EQ(launcher_cover_job_start(kTmpl, serials, 4, "", GatedFetch, &gate), 0);
}

// Checks that the real curl accepts the arguments and fails as expected when the connection is
// refused, first by a direct fetch and then through the job. The loopback address keeps it off the
// network.
TEST(CoverJob, TheRealCurlAgainstALoopbackAddressWhereNothingListens) {
  if (!launcher_cover_tool_available()) GTEST_SKIP() << "no curl in the system program folder";
  skvtest::TempDir dir;
  std::string out = dir.file("o.part");
  EXPECT_EQ(launcher_cover_fetch_curl(nullptr, "https://127.0.0.1/covers/ABCD-01234.png", out.c_str()),
            kCoverFetchFailed);
  EXPECT_FALSE(skvtest::FileExists(out));
  EXPECT_FALSE(skvtest::FileExists(out + ".code"));
  std::string dest = dir.file("cover.png");
  const char *serials[] = {"ABCD-01234"};
  ASSERT_EQ(launcher_cover_job_start("https://127.0.0.1/covers/{serial}.png", serials, 1, dest.c_str(), nullptr,
                                     nullptr),
            1);
  int r = WaitForFinish(nullptr);
  EXPECT_EQ(r, kCoverNetworkFailed);
  EXPECT_STREQ(launcher_cover_state_text(r), "The cover could not be fetched (no network?).");
  // Neither the failed direct fetch nor the job may leave a work file behind.
  EXPECT_TRUE(skvtest::ListDir(dir.path()).empty());
  // The finish flag is shared by the whole process, so it is taken here to keep it from showing up
  // in a later test.
  launcher_cover_job_take_finished();
}

// --- The artwork folder -------------------------------------------------------

std::vector<std::string> Names(const std::vector<fs::path> &paths) {
  std::vector<std::string> out;
  // Keeps the order of the input, because the scan test compares the sorting as well as the names.
  for (const fs::path &p : paths) out.push_back(p.filename().string());
  return out;
}

// Creates or empties the file, then sets its length, so it reads as zeros. The scan lists such
// files, which shows that it goes by name, kind and size and does not look for a picture inside.
void Touch(const std::string &path, off_t size = 10) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: no real 40 MiB written
  close(fd);
}

// Front is 0, back 1, disc 2 and anything else 3, found anywhere in the name and in either letter
// case. The lower class wins when two match, so "front_and_back.jpg" is 0, and "discover.png" is 2
// because it contains "disc". A path that ends in a slash has no file name and gets 3.
TEST(Artwork, RankByTheFileNameOnly) {
  struct Case {
    const char *path;
    int want;
  } cases[] = {
      {"Backdrop.png", 1}, {"front_and_back.jpg", 0}, {"discover.png", 2}, {"cover.jpeg", 3},
      {"/a/front/cover.png", 3}, {"/a/FRONT.PNG", 0}, {"/a/back/", 3}, {"", 3}, {"/", 3},
      {"/x/Disc_back.tga", 1},
  };
  for (const Case &c : cases) EXPECT_EQ(launcher_artwork::rank(c.path), c.want) << c.path;
}

// Pictures are sorted by rank, then by the bytes of the name, where capitals come before small
// letters and '.' before '1'. So FRONT.PNG and Front2.png precede front.jpg, which precedes
// front1.png. The text file, the gif, the name without an extension and the bare ".png" are left
// out.
TEST(Artwork, ScanKeepsPicturesInClassThenByteOrder) {
  skvtest::TempDir dir;
  std::string key = dir.file("SLUS-01234");
  ASSERT_EQ(mkdir(key.c_str(), 0755), 0);
  for (const char *n : {"Back.PNG", "front.jpg", "disc.tga", "cover.jpeg", "Front2.png", "front1.png", "FRONT.PNG",
                        "notes.txt", "cover.gif", "cover", ".png", "exact.png"}) {
    Touch(key + "/" + n);
  }
  // 40 MiB is over the size limit, while the 33,554,432 bytes given to exact.png next are exactly
  // 32 MiB and still accepted.
  Touch(key + "/front_big.png", 40 * 1024 * 1024);
  Touch(key + "/exact.png", 33554432);
  // A folder with a picture's name must not be listed.
  ASSERT_EQ(mkdir((key + "/front.png").c_str(), 0755), 0);
  std::vector<uint8_t> png = PngHeader(100, 100);
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("real.png"), png.data(), png.size()));
  // The link leads to a file with a proper picture header, so it is left out for being a link and
  // not for what it points to.
  ASSERT_EQ(symlink(dir.file("real.png").c_str(), (key + "/front_link.png").c_str()), 0);
  std::vector<fs::path> got = launcher_artwork::scan(dir.path(), "SLUS-01234");
  EXPECT_EQ(Names(got), (std::vector<std::string>{"FRONT.PNG", "Front2.png", "front.jpg", "front1.png", "Back.PNG",
                                                  "disc.tga", "cover.jpeg", "exact.png"}));
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(got[0].is_absolute());
  EXPECT_EQ(got[0], fs::path(key) / "FRONT.PNG");
  // A relative artwork folder with ".." comes back absolute, its ".." as
  // the file system resolves it: after a link, the parent of the folder
  // the link names, which holds no pictures of this game.
  std::string cwd = fs::current_path().string();
  fs::path rel = fs::relative(dir.path(), cwd);
  // A real folder, so "x/.." leads back to the artwork folder and the scan must give the same
  // absolute paths as before.
  ASSERT_EQ(mkdir(dir.file("x").c_str(), 0755), 0);
  std::vector<fs::path> via_rel = launcher_artwork::scan(rel / "x" / "..", "SLUS-01234");
  EXPECT_EQ(via_rel, got);
  skvtest::TempDir away;
  ASSERT_EQ(mkdir(away.file("inner").c_str(), 0755), 0);
  // L points to `inner` in another folder, so "L/.." is that other folder. Cancelling "L/.." as
  // text would lead back to this artwork folder and list its pictures.
  ASSERT_EQ(symlink(away.file("inner").c_str(), dir.file("L").c_str()), 0);
  EXPECT_TRUE(launcher_artwork::scan(rel / "L" / "..", "SLUS-01234").empty());
}

TEST(Artwork, BadKeysAndMissingFoldersListNothing) {
  skvtest::TempDir dir;
  // Folders a bad key could reach, each holding a picture.
  Touch(dir.file("front.png"));
  // Two dots inside a name are harmless, unlike the key "..", so this folder must be listed.
  ASSERT_EQ(mkdir(dir.file("ab..cd").c_str(), 0755), 0);
  Touch(dir.file("ab..cd/front.png"));
  // A key may have up to 64 characters. Both folders exist and hold a picture, so only the length
  // can make the difference.
  std::string k64(64, 'k'), k65(65, 'k');
  ASSERT_EQ(mkdir(dir.file(k64).c_str(), 0755), 0);
  Touch(dir.file(k64 + "/front.png"));
  ASSERT_EQ(mkdir(dir.file(k65).c_str(), 0755), 0);
  Touch(dir.file(k65 + "/front.png"));
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("sub/in").c_str(), 0755), 0);
  Touch(dir.file("sub/in/front.png"));
  // "." would reach the picture in the artwork folder itself, and "sub/in" one a level deeper, so
  // an unchecked key would return something here. Separators of either kind, a colon, a space and
  // a leading dot are all refused.
  for (const char *bad : {"..", ".", ".hidden", "sub/in", "sub\\in", "c:x", "a b", "", k65.c_str()}) {
    EXPECT_TRUE(launcher_artwork::scan(dir.path(), bad).empty()) << bad;
  }
  EXPECT_TRUE(launcher_artwork::scan(dir.path(), nullptr).empty());
  EXPECT_EQ(launcher_artwork::scan(dir.path(), "ab..cd").size(), 1u);
  EXPECT_EQ(launcher_artwork::scan(dir.path(), k64.c_str()).size(), 1u);
  EXPECT_TRUE(launcher_artwork::scan(dir.path(), "nothere").empty());
  // A missing artwork folder gives an empty list and no exception.
  EXPECT_TRUE(launcher_artwork::scan(dir.file("nofolder"), "sub").empty());
  Touch(dir.file("afile"));
  EXPECT_TRUE(launcher_artwork::scan(dir.path(), "afile").empty()) << "a file, not a folder";
  EXPECT_TRUE(launcher_artwork::scan(dir.path(), "sub").empty()) << "one level only";
}

}  // namespace
