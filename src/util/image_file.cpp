// The program's one picture decoder (stb_image for PNG, JPEG and TGA),
// behind the limits of image_file.h.
#include "util/image_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/text_util.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO_WARNINGS
// No side this program takes is near it; the decoder's own check then
// stands behind ours.
#define STBI_MAX_DIMENSIONS 65536
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// The kind from the first bytes: PNG and JPEG by their signatures; TGA has
// none, so anything else is offered to the decoder as TGA, whose header
// test then decides.
unsigned kind_of(FILE *f) {
  unsigned char head[8] = {};
  size_t got = fread(head, 1, sizeof head, f);
  rewind(f);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got == 8 && !memcmp(head, kPng, 8)) return kImageFilePng;
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return kImageFileJpeg;
  return kImageFileTga;
}

const char *kind_name(unsigned kinds) {
  if (kinds == kImageFilePng) return "a PNG picture";
  if (kinds == kImageFileJpeg) return "a JPEG picture";
  if (kinds == kImageFileTga) return "a TGA picture";
  if (kinds == (kImageFilePng | kImageFileJpeg)) return "a PNG or JPEG picture";
  return "a PNG, JPEG or TGA picture";
}

std::string open_refusal(int error) {
  if (error == EISDIR) return "it is a folder, not a file";
  if (error == EINVAL) return "it is not a regular file";
  return strerror(error);
}

std::string decoder_reason() {
  const char *r = stbi_failure_reason();
  return r && *r ? r : "no reason given";
}

bool refuse(std::string *why, const std::string &text, ImageFile *out, FILE *f) {
  if (f) fclose(f);
  *out = ImageFile{};
  if (why) *why = text;
  errno = EINVAL;
  return false;
}

}  // namespace

bool image_file_load(const char *path, const ImageFileLimits &limits, int channels, ImageFile *out,
                     std::string *why) {
  *out = ImageFile{};
  if (why) why->clear();
  if (!path || !*path) {
    refuse(why, "no file named", out, nullptr);
    errno = ENOENT;
    return false;
  }
  if (channels < 0 || channels > 4) return refuse(why, "no such channel count", out, nullptr);
  FILE *f = OpenRegularFile(path);
  if (!f) {
    int error = errno;
    refuse(why, open_refusal(error), out, nullptr);
    errno = error;
    return false;
  }
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return refuse(why, strerror(errno), out, f);
  if (st.st_size == 0) return refuse(why, "it is empty", out, f);
  if (uint64_t(st.st_size) > limits.max_bytes)
    return refuse(why,
                  std::to_string(uint64_t(st.st_size)) + " bytes, more than the " + std::to_string(limits.max_bytes) +
                      " a picture here may have",
                  out, f);
  unsigned kind = kind_of(f);
  if (!(kind & limits.kinds)) return refuse(why, std::string("it is not ") + kind_name(limits.kinds), out, f);
  // The header alone decides whether the picture may be decoded at all.
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_file(f, &w, &h, &n))
    return refuse(why, std::string("it is not ") + kind_name(limits.kinds) + " (" + decoder_reason() + ")", out,
                  f);
  if (w < 1 || h < 1 || w > limits.max_side || h > limits.max_side || int64_t(w) * int64_t(h) > limits.max_pixels) {
    std::string text = std::to_string(w) + " x " + std::to_string(h) + " pixels, ";
    if (w < 1 || h < 1)
      text += "an empty picture";
    else if (w > limits.max_side || h > limits.max_side)
      text += "a side longer than the " + std::to_string(limits.max_side) + " pixels a picture here may have";
    else
      text += "more than the " + std::to_string(limits.max_pixels) + " pixels a picture here may have";
    return refuse(why, text, out, f);
  }
  int dw = 0, dh = 0, dn = 0;
  uint8_t *pixels = stbi_load_from_file(f, &dw, &dh, &dn, channels);
  if (!pixels) return refuse(why, "it cannot be decoded (" + decoder_reason() + ")", out, f);
  fclose(f);
  // The decode reads the same header again; a file changed in between is
  // not the one that was measured.
  if (dw != w || dh != h) {
    stbi_image_free(pixels);
    return refuse(why, "it changed while it was read", out, nullptr);
  }
  out->pixels = pixels;
  out->width = dw;
  out->height = dh;
  out->channels = channels ? channels : dn;
  out->file_channels = dn;
  return true;
}

void image_file_free(ImageFile *image) {
  if (!image) return;
  if (image->pixels) stbi_image_free(image->pixels);
  *image = ImageFile{};
}
