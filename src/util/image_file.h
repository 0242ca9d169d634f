// Picture files decoded to 8-bit pixels, bounded before a byte is decoded.
//
// Every picture the program reads (launcher textures and cover art, the
// flag sheet, shader lookup images, the window icon) comes from a file a
// player or a download may have put there, and the decoder is not made for
// hostile input: the file's size and the sides and pixel count its header
// gives are checked against the caller's limits first, so a damaged or
// oversized file costs no more than those limits, and it is refused with a
// reason the caller can print beside the file's name.
#pragma once

#include <cstdint>
#include <string>

// The picture kinds a caller accepts (a mask).
enum : unsigned {
  kImageFilePng = 1u << 0,
  kImageFileJpeg = 1u << 1,
  kImageFileTga = 1u << 2,
  kImageFileAnyKind = kImageFilePng | kImageFileJpeg | kImageFileTga,
};

struct ImageFileLimits {
  unsigned kinds;      // accepted kinds
  uint64_t max_bytes;  // the file's size
  int max_side;        // each side, in pixels
  int64_t max_pixels;  // width x height
};

// The launcher's pictures: 16,777,216 pixels, sides up to 16,384 (the
// caller lowers that to its GL_MAX_TEXTURE_SIZE), 64 MiB of file.
constexpr ImageFileLimits kImageFileTextureLimits = {kImageFileAnyKind, uint64_t(64) << 20, 16384, 16777216};

struct ImageFile {
  uint8_t *pixels;  // width x height x channels bytes, rows top to bottom; free with image_file_free
  int width, height;
  int channels;       // of `pixels`: the requested count, or the file's own when 0 was asked
  int file_channels;  // as the file holds them (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA)
};

// Decodes `path` to `channels` 8-bit channels (1..4, or 0 for the file's
// own).  True with *out filled; false with *out zeroed and *why set: the
// open's reason (errno left as the open set it, ENOENT for a missing
// file), or what about the file broke the limits or the decoder (errno
// EINVAL).
bool image_file_load(const char *path, const ImageFileLimits &limits, int channels, ImageFile *out, std::string *why);
void image_file_free(ImageFile *image);
