// The blank memory-card writer the launcher model's new-card operation
// calls.  Plain C linkage: the launcher and hosts reach it by name.
#pragma once

extern "C" {

enum {
  kMemcardImageSize = 131072,  // 16 blocks of 8,192 bytes
  kMemcardBlockSize = 8192,
  kMemcardFrameSize = 128,
};

// Creates a blank card image at path (UTF-8): the header and directory
// block of an empty card, every data block erased (0xFF).  The file is
// created exclusively (owner read and write): an existing file is never
// opened or changed.  0 on success; -1 for a null or empty path, an
// existing file, or any create, write or close error, and then no file
// that this call created is left behind.
int ovraneui_memcard_format_file(const char *path);

// The blank image itself, for checks and for writers of other kinds:
// fills out[kMemcardImageSize].
void memcard_build_blank(unsigned char *out);

}  // extern "C"
