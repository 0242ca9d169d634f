// Blank PlayStation memory-card images.
//
// Block 0 of a card is its header and directory; every frame of it ends
// with a check byte, the XOR of the frame's bytes 0-126, which a console
// verifies before it trusts the frame.  Blocks 1-15 hold saves and start
// erased.
#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "consoles/memcard_format.h"
#include "platform/fs.h"

namespace {

void SealFrame(unsigned char *frame) {
  unsigned char x = 0;
  for (int i = 0; i < kMemcardFrameSize - 1; ++i) x ^= frame[i];
  frame[kMemcardFrameSize - 1] = x;
}

}  // namespace

extern "C" void memcard_build_blank(unsigned char *out) {
  memset(out, 0xFF, kMemcardImageSize);
  memset(out, 0, kMemcardBlockSize);  // the 64 frames of block 0 are built below
  for (int f = 0; f < 64; ++f) {
    unsigned char *frame = out + f * kMemcardFrameSize;
    if (f == 0) {
      frame[0] = 'M';
      frame[1] = 'C';
    } else if (f <= 15) {
      frame[0] = 0xA0;  // free directory entry
      frame[8] = frame[9] = 0xFF;  // no next block
    } else if (f <= 35) {
      memset(frame, 0xFF, 4);  // no broken sector
      frame[8] = frame[9] = 0xFF;
    } else if (f == 63) {
      memcpy(frame, out, kMemcardFrameSize);  // write-test frame repeats the header
      continue;
    } else {
      continue;  // frames 36-62 stay zero, check byte included
    }
    SealFrame(frame);
  }
}

extern "C" int ovraneui_memcard_format_file(const char *path) {
  if (!path || !path[0]) return -1;
  unsigned char *image = static_cast<unsigned char *>(malloc(kMemcardImageSize));
  if (!image) return -1;
  memcard_build_blank(image);
  int fd = g_platform_fs.open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {  // an existing file is refused before anything touches it
    free(image);
    return -1;
  }
  bool ok = platform_fs_write_all(fd, image, kMemcardImageSize) != 0;
  free(image);
  ok = g_platform_fs.close(fd) == 0 && ok;
  // A half-written card would both hold a broken image and, through the
  // exclusive create, refuse every retry at this path: remove what this
  // call created.
  if (!ok) g_platform_fs.unlink(path);
  return ok ? 0 : -1;
}
