// The save stream every chip's state passes through: one saveload function
// per chip serves both directions by calling `copy` on its fields in a fixed
// order.  The memory, file and checking streams that extend this record are
// defined with the snapshot operations.
#pragma once

#include <cstddef>

struct SaveLoadInfo;

// Moves `len` bytes between the stream and `ptr` in the stream's direction;
// after a failure it does nothing.
typedef void SaveLoadCopyFn(SaveLoadInfo *sli, void *ptr, size_t len);
// Reads `len` bytes at `offset` beyond the current position without moving;
// only loading memory streams have one (null elsewhere).
typedef bool SaveLoadPeekFn(SaveLoadInfo *sli, size_t offset, void *dst, size_t len);

struct SaveLoadInfo {
  SaveLoadCopyFn *copy;
  SaveLoadPeekFn *peek;
};

// Passes one field through the stream.
template <typename T>
inline void sli_field(SaveLoadInfo *sli, T &field) {
  sli->copy(sli, &field, sizeof field);
}
