// The program's one picture decoder, behind the limits of image_file.h:
// libjpeg-turbo for JPEG, stb_image for PNG and TGA.  Sections: stb's
// build; the file's kind; JPEG; the common load.
#include "util/image_file.h"

#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "util/text_util.h"
#include "util/work_steps.h"

// ---------------------------------------------------------------------------
// stb's build
// ---------------------------------------------------------------------------
// The decoder copies zero bytes to a null buffer for a PNG whose first data
// chunk is empty (a legal file), which C leaves undefined; its copies go
// through this one, which copies nothing for nothing.  Every header the
// decoder includes is in already, so none of them sees the name.
namespace {
inline void *copy_bytes(void *to, const void *from, size_t n) { return n ? memcpy(to, from, n) : to; }
}  // namespace
#define memcpy(to, from, n) copy_bytes(to, from, n)

// The decoder sizes its buffers from what the file claims: a data chunk's
// length, or compressed data that inflates far past the picture it belongs
// to.  Every allocation it makes is held to what a picture of the measured
// sides can need (plus the file's own size), so a small file never costs
// gigabytes; one asked for beyond that fails, and the decode with it.
namespace {
thread_local size_t s_decode_cap = SIZE_MAX;  // bytes; set around each decode (decodes run on
                                              // the main thread and the cover-art worker)
thread_local bool s_decode_capped;  // an allocation was refused by the cap
void *capped_malloc(size_t size) {
  if (size > s_decode_cap) return s_decode_capped = true, nullptr;
  return malloc(size);
}
void *capped_realloc(void *p, size_t size) {
  if (size > s_decode_cap) return s_decode_capped = true, nullptr;
  return realloc(p, size);
}
}  // namespace
#define STBI_MALLOC(size) capped_malloc(size)
#define STBI_REALLOC(p, size) capped_realloc(p, size)
#define STBI_FREE(p) free(p)

// No JPEG here: stb's JPEG decoder (in the version this system ships)
// takes Huffman tables of more than 256 codes and writes past them.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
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
#undef memcpy

namespace {

// ---------------------------------------------------------------------------
// The file's kind
// ---------------------------------------------------------------------------
// PNG and JPEG by their signatures; TGA has none, so anything else is
// offered to the decoder as TGA, whose header test then decides.
unsigned kind_of(FILE *f) {
  unsigned char head[8] = {};
  size_t got = fread(head, 1, sizeof head, f);
  rewind(f);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got == 8 && !memcmp(head, kPng, 8)) return kImageFilePng;
  if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) return kImageFileJpeg;
  return kImageFileTga;
}

const char *kind_name(unsigned kinds) {
  if (kinds == kImageFilePng) return "a PNG picture";
  if (kinds == kImageFileJpeg) return "a JPEG picture";
  if (kinds == kImageFileTga) return "a TGA picture";
  if (kinds == (kImageFilePng | kImageFileJpeg)) return "a PNG or JPEG picture";
  return "a PNG, JPEG or TGA picture";
}

// The sides a PNG's header claims, read as they stand: the decoder refuses
// a side past its own bound as no picture at all, where the sides are the
// reason.  False when the header chunk is not where it belongs.
bool png_sides(FILE *f, int64_t *w, int64_t *h) {
  unsigned char head[24];
  const size_t got = fread(head, 1, sizeof head, f);
  rewind(f);
  if (got != sizeof head || memcmp(head + 12, "IHDR", 4)) return false;
  auto be32 = [](const unsigned char *p) { return int64_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; };
  *w = be32(head + 16);
  *h = be32(head + 20);
  return true;
}

std::string open_refusal(int error) {
  if (error == EISDIR) return "it is a folder, not a file";
  if (error == EINVAL) return "it is not a regular file";
  return strerror(error);
}

std::string stb_reason() {
  const char *r = stbi_failure_reason();
  return r && *r ? r : "no reason given";
}

// "" when w x h is within the limits, else why not.
std::string size_refusal(int64_t w, int64_t h, const ImageFileLimits &limits) {
  if (w >= 1 && h >= 1 && w <= limits.max_side && h <= limits.max_side && w * h <= limits.max_pixels) return "";
  std::string text = std::to_string(w) + " x " + std::to_string(h) + " pixels, ";
  if (w < 1 || h < 1) return text + "an empty picture";
  if (w > limits.max_side || h > limits.max_side)
    return text + "a side longer than the " + std::to_string(limits.max_side) + " pixels a picture here may have";
  return text + "more than the " + std::to_string(limits.max_pixels) + " pixels a picture here may have";
}

// ---------------------------------------------------------------------------
// JPEG
// ---------------------------------------------------------------------------
// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back into decode_jpeg with the library's text.
struct JpegErrors {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr c) {
  JpegErrors *e = reinterpret_cast<JpegErrors *>(c->err);
  (*c->err->format_message)(c, e->text);
  longjmp(e->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}  // warnings (a cut file is read as grey) are not ours to print

// A progressive file may repeat its scans without end, each a pass over
// the whole picture.  A scan is taken only for what it adds: a bit of at
// least one coefficient of one component that no earlier scan gave (the
// library keeps the lowest bit each coefficient has so far in coef_bits,
// -1 before any), so a file cannot hold more scans than its components'
// coefficients have bits; a sequential file has one scan a component.
// Past kJpegMaxScans the file is refused whatever its scans add.
constexpr int kJpegMaxScans = 500;

struct JpegScans {
  jpeg_progress_mgr mgr;  // first: the library hands back its address
  int scan;               // the scan last looked at
  int bits[MAX_COMPONENTS][DCTSIZE2];  // coef_bits as that scan left them
};

// Ends the decode with the text already in the error record.
[[noreturn]] void jpeg_stop(j_common_ptr c) { longjmp(reinterpret_cast<JpegErrors *>(c->err)->jump, 1); }

void jpeg_progress(j_common_ptr c) {
  if (!c->is_decompressor) return;
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(c);
  JpegScans *s = reinterpret_cast<JpegScans *>(c->progress);
  if (d->input_scan_number == s->scan) return;  // a row of a scan already looked at
  s->scan = d->input_scan_number;
  WorkStep();
  char *text = reinterpret_cast<JpegErrors *>(c->err)->text;
  const size_t room = sizeof reinterpret_cast<JpegErrors *>(c->err)->text;
  if (s->scan > kJpegMaxScans) {
    snprintf(text, room, "more than %d scans", kJpegMaxScans);
    jpeg_stop(c);
  }
  if (!d->progressive_mode || !d->coef_bits) {
    if (s->scan <= d->num_components) return;
    snprintf(text, room, "scan %d repeats a component an earlier scan gave", s->scan);
    jpeg_stop(c);
  }
  bool adds = false;
  for (int ci = 0; ci < d->num_components && ci < MAX_COMPONENTS; ci++)
    for (int k = 0; k < DCTSIZE2; k++) {
      const int now = d->coef_bits[ci][k], before = s->bits[ci][k];
      if (now == before) continue;
      if (before < 0 || (now >= 0 && now < before)) adds = true;
      s->bits[ci][k] = now;
    }
  if (adds) return;
  snprintf(text, room, "scan %d adds nothing to what earlier scans gave", s->scan);
  jpeg_stop(c);
}

// The decode itself, holding no C++ object across the jumps.  Returns the
// RGBA pixels, or null with *failed (the library's text in errors->text)
// or with *w, *h set and nothing decoded when the header broke the limits.
uint8_t *decode_jpeg(FILE *f, const ImageFileLimits *limits, JpegErrors *errors, int *w, int *h, bool *too_big) {
  jpeg_decompress_struct info;
  JpegScans progress;
  uint8_t *volatile pixels = nullptr;
  memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&errors->mgr);
  errors->mgr.error_exit = jpeg_fail;
  errors->mgr.emit_message = jpeg_quiet;
  errors->text[0] = 0;
  *too_big = false;
  if (setjmp(errors->jump)) {
    jpeg_destroy_decompress(&info);
    free(pixels);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  // The library's own working memory is bounded too.
  info.mem->max_memory_to_use = long(512) << 20;
  memset(&progress, 0, sizeof progress);
  memset(progress.bits, 0xFF, sizeof progress.bits);  // -1: no bit of any coefficient yet
  progress.mgr.progress_monitor = jpeg_progress;
  info.progress = &progress.mgr;
  jpeg_stdio_src(&info, f);
  jpeg_read_header(&info, TRUE);
  *w = int(info.image_width);
  *h = int(info.image_height);
  if (int64_t(info.image_width) > limits->max_side || int64_t(info.image_height) > limits->max_side ||
      info.image_width < 1 || info.image_height < 1 ||
      int64_t(info.image_width) * int64_t(info.image_height) > limits->max_pixels) {
    *too_big = true;
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  const size_t row = size_t(info.output_width) * 4;
  pixels = static_cast<uint8_t *>(malloc(row * info.output_height));
  if (!pixels) {
    snprintf(errors->text, sizeof errors->text, "out of memory");
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW line = pixels + row * info.output_scanline;
    jpeg_read_scanlines(&info, &line, 1);
  }
  jpeg_finish_decompress(&info);
  *w = int(info.output_width);
  *h = int(info.output_height);
  jpeg_destroy_decompress(&info);
  return pixels;
}

bool refuse(std::string *why, const std::string &text, ImageFile *out, FILE *f) {
  if (f) fclose(f);
  *out = ImageFile{};
  if (why) *why = text;
  errno = EINVAL;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The common load
// ---------------------------------------------------------------------------
bool image_file_load(const char *path, const ImageFileLimits &limits, ImageFile *out, std::string *why) {
  *out = ImageFile{};
  if (why) why->clear();
  if (!path || !*path) {
    refuse(why, "no file named", out, nullptr);
    errno = ENOENT;
    return false;
  }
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
  int w = 0, h = 0;
  uint8_t *pixels = nullptr;
  if (kind == kImageFileJpeg) {
    JpegErrors errors;
    bool too_big = false;
    pixels = decode_jpeg(f, &limits, &errors, &w, &h, &too_big);
    if (too_big) return refuse(why, size_refusal(w, h, limits), out, f);
    if (!pixels) return refuse(why, std::string("it cannot be decoded (") + errors.text + ")", out, f);
    fclose(f);
  } else {
    // The header alone decides whether the picture may be decoded at all.
    int64_t claimed_w = 0, claimed_h = 0;
    if (kind == kImageFilePng && png_sides(f, &claimed_w, &claimed_h) && claimed_w && claimed_h) {
      std::string too_big = size_refusal(claimed_w, claimed_h, limits);
      if (!too_big.empty()) return refuse(why, too_big, out, f);
    }
    int n = 0;
    if (!stbi_info_from_file(f, &w, &h, &n))
      return refuse(why, std::string("it is not ") + kind_name(limits.kinds) + " (" + stb_reason() + ")", out, f);
    std::string too_big = size_refusal(w, h, limits);
    if (!too_big.empty()) return refuse(why, too_big, out, f);
    int dw = 0, dh = 0;
    // The most a picture of these sides needs in one buffer: its rows at
    // 16 bits a channel in four channels, with a filter byte each and room
    // for the seven interlace passes, twice over for the decoder's growth.
    const uint64_t rows = (uint64_t(h) + 7) * (1 + uint64_t(w) * 8);
    s_decode_cap = size_t(2 * rows + 2 * uint64_t(st.st_size) + (1u << 20));
    s_decode_capped = false;
    pixels = stbi_load_from_file(f, &dw, &dh, &n, 4);
    s_decode_cap = SIZE_MAX;
    if (!pixels && s_decode_capped)
      return refuse(why, "its data claims more memory than a picture of " + std::to_string(w) + " x " +
                             std::to_string(h) + " pixels needs",
                    out, f);
    if (!pixels) return refuse(why, "it cannot be decoded (" + stb_reason() + ")", out, f);
    fclose(f);
    // The decode reads the same header again; a file changed in between is
    // not the one that was measured.
    if (dw != w || dh != h) {
      stbi_image_free(pixels);
      return refuse(why, "it changed while it was read", out, nullptr);
    }
  }
  out->pixels = pixels;
  out->width = w;
  out->height = h;
  return true;
}

// Both decoders allocate with malloc.
void image_file_free(ImageFile *image) {
  if (!image) return;
  free(image->pixels);
  *image = ImageFile{};
}
