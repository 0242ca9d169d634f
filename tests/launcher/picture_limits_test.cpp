// Every picture the program decodes goes through one bounded decoder: each
// kind of file that must not be decoded, through each caller (the launcher's
// texture loader, the RGBA loader behind the window icon, the flag sheet and
// a shader preset's lookup image), is refused from its size or header with
// one line naming the file and why, and a good picture still loads.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/glsl_shader.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_platform_local.h"
#include "launcher/launcher_stb_write.h"
#include "support/test_support.h"
#include "util/image_file.h"

namespace {

using skvtest::TempDir;

void PutBe32(std::vector<uint8_t> &b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void PutChunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data) {
  PutBe32(png, uint32_t(data.size()));
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutBe32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// A whole grey 8-bit PNG of w x h, every pixel `grey`: zeros compress so
// well that a picture over the pixel limit is a small file that decodes.
// With `empty_first_data` its data begins with an empty IDAT chunk (legal).
std::vector<uint8_t> GreyPng(uint32_t w, uint32_t h, uint8_t grey, uint8_t alpha = 0, bool empty_first_data = false) {
  const int channels = alpha ? 2 : 1;
  std::vector<uint8_t> raw;
  raw.reserve(size_t(h) * (1 + size_t(w) * channels));
  for (uint32_t y = 0; y < h; y++) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; x++) {
      raw.push_back(grey);
      if (alpha) raw.push_back(alpha);
    }
  }
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  EXPECT_EQ(compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 1), Z_OK);
  packed.resize(packed_size);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, w);
  PutBe32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, uint8_t(alpha ? 4 : 0), 0, 0, 0});
  PutChunk(png, "IHDR", ihdr);
  if (empty_first_data) PutChunk(png, "IDAT", {});
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

// One caller: decodes the file as the program does; true when a picture
// came back.  `prefix` is the start of its refusal line.
struct Caller {
  const char *name;
  std::function<bool(const std::string &path)> load;
  std::string prefix;  // "<prefix>'<path>'<after>"
  const char *after;
  bool tells_missing;  // a missing file is also told (it was asked for by name)
};

const Caller kCallers[] = {
    {"the texture loader",
     [](const std::string &p) {
       ImageFile image;
       bool ok = launcher_texture_decode(p.c_str(), -1, 16384, &image);
       image_file_free(&image);
       return ok;
     },
     "[ovu] picture ", " not used: ", false},
    {"the window icon's loader",
     [](const std::string &p) {
       int w = 0, h = 0;
       uint8_t *rgba = launcher_image_load_rgba(p.c_str(), &w, &h);
       launcher_image_free(rgba);
       return rgba != nullptr;
     },
     "[ovu] picture ", " not used: ", false},
    {"the flag sheet", [](const std::string &p) { return ovrane_emoji_flags_load(p.c_str()); },
     "[ovu] flag sheet ", " not used: ", false},
    {"a preset's lookup image",
     [](const std::string &p) {
       int w = 0, h = 0;
       uint8_t *rgba = GlslShader_DecodeLookupImage(p.c_str(), 16384, &w, &h);
       GlslShader_FreeLookupImage(rgba);
       return rgba != nullptr;
     },
     "Unable to read PNG ", ": ", true},
};

TEST(PictureLimits, EveryCallerRefusesWhatMustNotBeDecodedAndSaysWhy) {
  TempDir dir;
  auto put = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = dir.file(name);
    EXPECT_TRUE(skvtest::WriteFileBytes(path, bytes.data(), bytes.size()));
    return path;
  };
  // 26 x 160 a side, so the flag sheet's cell rule would take it: 17,305,600
  // pixels, over the 16,777,216 any picture may have.
  const std::string over_pixels = put("over.png", GreyPng(4160, 4160, 0, 0));
  const std::vector<uint8_t> good = GreyPng(52, 52, 90, 255);
  const std::string good_path = put("good.png", good);
  // A real picture cut in its data.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 60);
  const std::string cut_path = put("cut.png", cut);
  // A picture's header followed by a hole: 64 MiB and one byte on disk,
  // refused from the size alone, never read.
  const std::string huge = dir.file("huge.png");
  {
    std::string path = put("huge.png", good);
    ASSERT_EQ(truncate(path.c_str(), (off_t(64) << 20) + 1), 0);
  }
  // A header alone claiming sides past even the decoder's own bound.
  std::vector<uint8_t> claim = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  {
    std::vector<uint8_t> ihdr;
    PutBe32(ihdr, 100000);
    PutBe32(ihdr, 100000);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutChunk(claim, "IHDR", ihdr);
    PutChunk(claim, "IEND", {});
  }
  const std::string claimed = put("claimed.png", claim);
  const std::string text = put("text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
  const std::string folder = dir.file("folder.png");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string fifo = dir.file("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = dir.file("missing.png");
  struct File {
    const char *name;
    const std::string *path;
    const char *reason;
  } files[] = {
      {"over the pixel limit", &over_pixels, "4160 x 4160 pixels, more than the 16777216 pixels"},
      {"over the byte limit", &huge, "67108865 bytes, more than the 67108864"},
      {"a header claiming 100000 a side", &claimed, "100000 x 100000 pixels, a side longer than the "},
      {"cut in its data", &cut_path, "it cannot be decoded ("},
      {"not a picture", &text, "it is not a P"},
      {"a folder", &folder, "it is a folder, not a file"},
      {"a FIFO", &fifo, "it is not a regular file"},
      {"missing", &missing, "No such file or directory"},
  };
  for (const Caller &caller : kCallers) {
    SCOPED_TRACE(caller.name);
    testing::internal::CaptureStderr();
    bool loaded = caller.load(good_path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded) << err;
    EXPECT_EQ(err, "");
    for (const File &f : files) {
      SCOPED_TRACE(f.name);
      testing::internal::CaptureStderr();
      EXPECT_FALSE(caller.load(*f.path));
      err = testing::internal::GetCapturedStderr();
      if (f.path == &missing && !caller.tells_missing) {
        EXPECT_EQ(err, "");
        continue;
      }
      const std::string line = caller.prefix + "'" + *f.path + "'" + caller.after + f.reason;
      EXPECT_EQ(err.rfind(line, 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
}

// A flag sheet must also be whole cells: a picture within the limits whose
// sides are not 26 cells is refused with its sides, and the sheet in force
// stays.
TEST(PictureLimits, AFlagSheetOfNoWholeCellsIsRefusedWithItsSides) {
  TempDir dir;
  const std::vector<uint8_t> good = GreyPng(52, 52, 90, 255), odd = GreyPng(50, 52, 90, 255);
  const std::string good_path = dir.file("good.png"), odd_path = dir.file("odd.png");
  ASSERT_TRUE(skvtest::WriteFileBytes(good_path, good.data(), good.size()));
  ASSERT_TRUE(skvtest::WriteFileBytes(odd_path, odd.data(), odd.size()));
  ASSERT_TRUE(ovrane_emoji_flags_load(good_path.c_str()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ovrane_emoji_flags_load(odd_path.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ovu] flag sheet '" + odd_path + "' not used: 50 x 52 pixels, not 26 x 26 cells\n");
  EXPECT_TRUE(ovrane_emoji_flags_has('Z', 'Z'));
}

// Files the decoder itself once mishandled, through the texture loader's
// decode: a JPEG whose Huffman table claims more than 256 codes (the old
// decoder wrote past its tables) is refused, a PNG whose data begins with
// an empty chunk (the old decoder copied to a null buffer) decodes, and a
// PNG whose data claims far more memory than its sides need is refused
// before that memory is taken.
TEST(PictureLimits, FilesTheDecoderOnceMishandledAreReadSafely) {
  TempDir dir;
  std::vector<uint8_t> jpeg;
  std::vector<uint8_t> grey(16 * 16, 100);
  auto sink = [](void *ctx, void *data, int size) {
    auto *v = static_cast<std::vector<uint8_t> *>(ctx);
    v->insert(v->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
  };
  ASSERT_TRUE(stbi_write_jpg_to_func(sink, &jpeg, 16, 16, 1, grey.data(), 90));
  const std::string good_jpeg = dir.file("good.jpg");
  ASSERT_TRUE(skvtest::WriteFileBytes(good_jpeg, jpeg.data(), jpeg.size()));
  // The first table's sixteen code counts follow its marker, length and
  // class byte; 16 x 255 codes is far past the 256 a table holds.
  size_t dht = 0;
  for (size_t i = 2; i + 1 < jpeg.size() && !dht; i++)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) dht = i;
  ASSERT_NE(dht, 0u);
  for (size_t i = 0; i < 16; i++) jpeg[dht + 5 + i] = 0xFF;
  const std::string bad_jpeg = dir.file("huffman.jpg");
  ASSERT_TRUE(skvtest::WriteFileBytes(bad_jpeg, jpeg.data(), jpeg.size()));
  const std::vector<uint8_t> png = GreyPng(8, 8, 50, 0, true);
  const std::string empty_first = dir.file("empty-first.png");
  ASSERT_TRUE(skvtest::WriteFileBytes(empty_first, png.data(), png.size()));
  // A data chunk claiming 2 GiB in a file of a few hundred bytes: the old
  // decoder reserved the claimed size before reading a byte of it.
  std::vector<uint8_t> claims = GreyPng(8, 8, 50);
  for (size_t i = 8; i + 4 <= claims.size(); i++)
    if (!memcmp(&claims[i], "IDAT", 4)) {
      claims[i - 4] = 0x7F, claims[i - 3] = 0xFF, claims[i - 2] = 0xFF, claims[i - 1] = 0x00;
      break;
    }
  const std::string long_chunk = dir.file("long-chunk.png");
  ASSERT_TRUE(skvtest::WriteFileBytes(long_chunk, claims.data(), claims.size()));
  // An 8 x 8 picture whose data inflates to 64 MiB: the old decoder grew its
  // buffer to hold all of it.
  std::vector<uint8_t> bomb = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  {
    std::vector<uint8_t> ihdr;
    PutBe32(ihdr, 8);
    PutBe32(ihdr, 8);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    PutChunk(bomb, "IHDR", ihdr);
    std::vector<uint8_t> zeros(size_t(64) << 20, 0);
    uLongf packed_size = compressBound(uLong(zeros.size()));
    std::vector<uint8_t> packed(packed_size);
    ASSERT_EQ(compress2(packed.data(), &packed_size, zeros.data(), uLong(zeros.size()), 9), Z_OK);
    packed.resize(packed_size);
    PutChunk(bomb, "IDAT", packed);
    PutChunk(bomb, "IEND", {});
  }
  const std::string inflates = dir.file("inflates.png");
  ASSERT_TRUE(skvtest::WriteFileBytes(inflates, bomb.data(), bomb.size()));
  struct Case {
    const std::string *path;
    bool decodes;
    const char *line;  // the start of what is said, or "" for nothing
  } cases[] = {
      {&good_jpeg, true, ""},
      {&bad_jpeg, false, "not used: it cannot be decoded ("},
      {&empty_first, true, ""},
      {&long_chunk, false, "not used: its data claims more memory than a picture of 8 x 8 pixels needs"},
      {&inflates, false, "not used: its data claims more memory than a picture of 8 x 8 pixels needs"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(*c.path);
    testing::internal::CaptureStderr();
    ImageFile image;
    EXPECT_EQ(launcher_texture_decode(c.path->c_str(), -1, 16384, &image), c.decodes);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.decodes) {
      EXPECT_EQ(image.width, c.path == &empty_first ? 8 : 16);
      EXPECT_NEAR(image.pixels[0], c.path == &empty_first ? 50 : 100, 2);
      EXPECT_EQ(image.pixels[3], 255);
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find("[ovu] picture '" + *c.path + "' " + c.line), std::string::npos) << err;
    }
    image_file_free(&image);
  }
}

}  // namespace
