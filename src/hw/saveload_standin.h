// The save stream as the audio unit uses it: one `copy` per contiguous block,
// in a fixed order, the same calls for saving and loading.  The runtime owns
// the real record; until it is in this tree an identical definition stands in
// here so the audio unit builds and tests on its own.
#pragma once

#if __has_include("runtime/saveload.h")
#include "runtime/saveload.h"
#else
#include <cstddef>

struct SaveLoadInfo;

// Moves `len` bytes between the stream and `ptr` in the stream's direction;
// after a failure it does nothing.
typedef void SaveLoadCopyFn(SaveLoadInfo *sli, void *ptr, size_t len);
typedef bool SaveLoadPeekFn(SaveLoadInfo *sli, size_t offset, void *dst, size_t len);

struct SaveLoadInfo {
  SaveLoadCopyFn *copy;
  SaveLoadPeekFn *peek;  // null unless a loading memory stream
};
#endif
