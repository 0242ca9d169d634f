// Picture files decoded to 8-bit RGBA, bounded before a byte is decoded.
//
// Every picture the program reads (launcher textures and cover art, the
// flag sheet, shader lookup images, the window icon) comes from a file a
// player or a download may have put there: the file's size and the sides
// and pixel count its header gives are checked against the caller's limits
// first, so a damaged or oversized file costs no more than those limits,
// and it is refused with a reason the caller can print beside the file's
// name.  JPEG goes to libjpeg-turbo, a decoder made for files from
// anywhere (the stb decoder of this system writes past its tables on a
// damaged JPEG); PNG and TGA to stb_image.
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
  uint8_t *pixels;  // width x height x 4 bytes (R, G, B, A), rows top to bottom; free with image_file_free
  int width, height;
};

// Decodes `path` to RGBA: grey fills red, green and blue, a missing alpha
// is 255.  True with *out filled; false with *out zeroed and *why set: the
// open's reason (errno left as the open set it, ENOENT for a missing
// file), or what about the file broke the limits or the decoder (errno
// EINVAL).
bool image_file_load(const char *path, const ImageFileLimits &limits, ImageFile *out, std::string *why);
void image_file_free(ImageFile *image);
