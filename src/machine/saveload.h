// The save stream every chip's state passes through: one saveload function
// per chip serves both directions by calling `copy` on its fields in a fixed
// order.  Three kinds of stream extend the common record; the copy function
// tells them apart:
//   memory    a byte buffer, either direction; without a buffer a saving
//             stream only counts (measuring);
//   file      an open C stream;
//   checking  a dry load over a buffer: it checks sizes and a few values
//             but never writes to a destination, so a malformed snapshot is
//             found before any live state changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// Memory stream (copy = memory_sli_func) and checking stream (copy =
// snapshot_check_func, saving 0).
struct MemorySaveLoadInfo {
  SaveLoadInfo base;
  uint8_t *buffer;    // null when only measuring
  uint64_t capacity;  // bytes available in buffer
  uint64_t position;  // next byte; a save ends with the bytes written (or needed)
  uint8_t saving;     // 1 memory -> stream, 0 stream -> memory
  uint8_t failed;     // set by the first failed copy; sticky
  // A copy made with exactly this pointer and length stores the position it
  // starts at in *watchOffset (when set).  The checking stream uses the pair
  // to recognise the S-DSP timing block it inspects.
  const void *watchPointer;
  uint64_t watchLength;
  uint64_t *watchOffset;
  // A checking stream also records where each of these copies starts, so
  // that a dry pass can hold the loaded values once every section passed.
  struct SliWatch *watches;
  size_t watchCount;
};

// One copy a checking stream looks out for: a copy of exactly `pointer` and
// `length` stores the position it starts at in `offset` (UINT64_MAX until
// seen).
struct SliWatch {
  const void *pointer;
  uint64_t length;
  uint64_t offset;
};

// File stream (copy = file_sli_func): items of size 1; a short count fails.
struct FileSaveLoadInfo {
  SaveLoadInfo base;
  FILE *file;
  uint8_t saving;
  uint8_t failed;
};

void memory_sli_func(SaveLoadInfo *sli, void *ptr, size_t len);
bool memory_sli_peek(SaveLoadInfo *sli, size_t offset, void *dst, size_t len);
void file_sli_func(SaveLoadInfo *sli, void *ptr, size_t len);
void snapshot_check_func(SaveLoadInfo *sli, void *ptr, size_t len);

// A memory stream over buffer[0..capacity) starting at `position`; a loading
// stream gets memory_sli_peek.
MemorySaveLoadInfo sli_memory_stream(uint8_t *buffer, uint64_t capacity, uint64_t position, bool saving);
// A checking stream over image[0..size) starting at `position`; `dspBlock`
// is the live S-DSP's 588-byte timing block (its values are checked there).
MemorySaveLoadInfo sli_check_stream(const uint8_t *image, uint64_t size, uint64_t position, const void *dspBlock);
FileSaveLoadInfo sli_file_stream(FILE *file, bool saving);

// Whether the stream has failed (memory, checking and file streams; any
// other kind reads as not failed).
bool sli_failed(const SaveLoadInfo *sli);
// Marks a memory, checking or file stream failed; other kinds are left
// alone.  A section that refuses what it would load calls it, so the dry
// pass of a load refuses before anything changes.
void RtlStateStreamFail(SaveLoadInfo *sli);
// Names the section and field a check refused, for the reason a refused
// load gives (the text must outlive the load; string literals do).  Only
// the first note after RtlStateRefusalClear counts.
void RtlStateRefusalNote(const char *section, const char *field);
void RtlStateRefusalClear();
// "<section> <field>" of the first note since the last clear, or "".
const char *RtlStateRefusalDetail();
// Bytes left: -1 for a null, failed or unknown stream; memory and checking
// streams: capacity - position; file: end of file - position (found by
// seeking and restoring the position).
int64_t RtlStateBytesRemaining(SaveLoadInfo *sli);
