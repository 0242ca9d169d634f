// The save stream kinds: memory, file and checking copies, peek, and the
// two operations that tell the kinds apart by their copy function.
#include "machine/saveload.h"

#include <cstdio>
#include <cstring>

// as_memory and as_file turn a pointer to the common record into a pointer to the whole stream
// record. That is only valid while base sits at offset 0, so a field put ahead of it must stop the
// build.
static_assert(offsetof(MemorySaveLoadInfo, base) == 0, "streams start with the common record");
static_assert(offsetof(FileSaveLoadInfo, base) == 0, "streams start with the common record");

static MemorySaveLoadInfo *as_memory(SaveLoadInfo *sli) { return reinterpret_cast<MemorySaveLoadInfo *>(sli); }
static FileSaveLoadInfo *as_file(SaveLoadInfo *sli) { return reinterpret_cast<FileSaveLoadInfo *>(sli); }

// The copy pointer is the only type tag a stream has. A further copy function working on
// MemorySaveLoadInfo has to be listed here, or sli_failed would report false for it and
// RtlStateBytesRemaining -1.
static bool is_memory_kind(const SaveLoadInfo *sli) {
  return sli->copy == memory_sli_func || sli->copy == snapshot_check_func;
}

// A saving stream with a null buffer is a size count: position advances, nothing is copied and
// capacity is not checked. Failure is sticky, and a refused copy leaves both position and the
// caller's data untouched.
void memory_sli_func(SaveLoadInfo *sli, void *ptr, size_t len) {
  MemorySaveLoadInfo *m = as_memory(sli);
  if (m->failed) return;
  uint64_t end = m->position + len;
  // The sum wraps for a huge len: position 2^64-4 plus 8 gives 4, which would pass the capacity
  // test below.
  if (end < m->position) {
    m->failed = 1;
    return;
  }
  if (m->buffer) {
    if (end > m->capacity) {
      m->failed = 1;
      return;
    }
    if (len) {
      if (m->saving)
        std::memcpy(m->buffer + m->position, ptr, len);
      else
        std::memcpy(ptr, m->buffer + m->position, len);
    }
  } else if (!m->saving) {
    m->failed = 1;
    return;
  }
  // Taken before position advances, so the offset is that of the block's first byte.
  if (m->watchOffset && ptr == m->watchPointer && len == m->watchLength) *m->watchOffset = m->position;
  m->position = end;
}

// Looks ahead without moving position or marking the stream failed. With position 100, offset 20
// and len 4 it reads bytes 120 to 123, so capacity must be at least 124.
bool memory_sli_peek(SaveLoadInfo *sli, size_t offset, void *dst, size_t len) {
  MemorySaveLoadInfo *m = as_memory(sli);
  if (m->saving || m->failed || !m->buffer) return false;
  uint64_t at = m->position + offset;
  if (at < m->position || at + len < at || at + len > m->capacity) return false;
  if (len) std::memcpy(dst, m->buffer + at, len);
  return true;
}

// Unlike the memory copy, a short read may already have overwritten part of ptr when the failure
// is recorded.
void file_sli_func(SaveLoadInfo *sli, void *ptr, size_t len) {
  FileSaveLoadInfo *f = as_file(sli);
  if (f->failed) return;
  size_t n = f->saving ? std::fwrite(ptr, 1, len, f->file) : std::fread(ptr, 1, len, f->file);
  if (n != len) f->failed = 1;
}

// Offsets inside the S-DSP's 588-byte timing block of the values a dry load
// checks: out-of-range values there index tables without further checks.
enum : uint32_t {
  kDspBlockBytes = 588,
  kDspBlockStep = 0x80,         // schedule step, 0..31
  kDspBlockEchoHistPos = 0xE6,  // echo history position, 0..7
  // The last voice's byte is at 255 + 7 * 44 = 563, still inside the 588-byte block.
  kDspBlockVoiceRingPos = 0xFF,  // per voice (stride 44): BRR ring position 0, 4 or 8
  kDspBlockVoiceStride = 44,
};

// A dry load: ptr is only compared with the watched addresses, never read or written, so the live
// machine keeps its state while the image is walked.
void snapshot_check_func(SaveLoadInfo *sli, void *ptr, size_t len) {
  MemorySaveLoadInfo *m = as_memory(sli);
  if (m->failed) return;
  // Testing position first keeps the subtraction from wrapping, and subtracting avoids a sum that
  // could overflow.
  if (m->position > m->capacity || m->capacity - m->position < len) {
    m->failed = 1;
    return;
  }
  if (ptr && ptr == m->watchPointer && len == m->watchLength && len == kDspBlockBytes) {
    const uint8_t *b = m->buffer + m->position;
    bool ok = b[kDspBlockStep] <= 31 && b[kDspBlockEchoHistPos] <= 7;
    for (uint32_t v = 0; v < 8 && ok; v++) {
      uint8_t ring = b[kDspBlockVoiceRingPos + kDspBlockVoiceStride * v];
      ok = ring == 0 || ring == 4 || ring == 8;
    }
    if (!ok) {
      RtlStateRefusalNote("S-DSP", "timing block");
      m->failed = 1;
      return;
    }
  }
  // There is no early exit, so several watches may match one block; if a block comes by twice, the
  // later offset stays.
  for (size_t i = 0; i < m->watchCount; i++)
    if (ptr == m->watches[i].pointer && len == m->watches[i].length) m->watches[i].offset = m->position;
  m->position += len;
}

MemorySaveLoadInfo sli_memory_stream(uint8_t *buffer, uint64_t capacity, uint64_t position, bool saving) {
  MemorySaveLoadInfo m{};
  m.base.copy = memory_sli_func;
  m.base.peek = saving ? nullptr : memory_sli_peek;
  m.buffer = buffer;
  m.capacity = capacity;
  m.position = position;
  m.saving = saving ? 1 : 0;
  return m;
}

// Built as a loading stream, so it keeps memory_sli_peek and code that looks ahead still works. A
// null dspBlock turns the timing block check off, as no non-null ptr equals it.
MemorySaveLoadInfo sli_check_stream(const uint8_t *image, uint64_t size, uint64_t position, const void *dspBlock) {
  // The checking copy only reads the buffer; the pointer is not const
  // because the record is shared with the memory stream.
  MemorySaveLoadInfo m = sli_memory_stream(const_cast<uint8_t *>(image), size, position, false);
  m.base.copy = snapshot_check_func;
  m.watchPointer = dspBlock;
  m.watchLength = kDspBlockBytes;
  return m;
}

static char s_refusal_detail[80];

void RtlStateRefusalNote(const char *section, const char *field) {
  // The first note wins until RtlStateRefusalClear, so a later, more general refusal can't hide
  // the detailed cause.
  if (s_refusal_detail[0]) return;
  std::snprintf(s_refusal_detail, sizeof s_refusal_detail, "%s %s", section ? section : "", field ? field : "");
}
void RtlStateRefusalClear() { s_refusal_detail[0] = 0; }
// Points at the shared buffer, so the text changes with the next clear or note; copy it to keep
// it.
const char *RtlStateRefusalDetail() { return s_refusal_detail; }

FileSaveLoadInfo sli_file_stream(FILE *file, bool saving) {
  FileSaveLoadInfo f{};
  f.base.copy = file_sli_func;
  f.base.peek = nullptr;
  f.file = file;
  f.saving = saving ? 1 : 0;
  // A null file starts out failed, which keeps file_sli_func from ever handing it to fread or
  // fwrite.
  f.failed = file ? 0 : 1;
  return f;
}

bool sli_failed(const SaveLoadInfo *sli) {
  if (!sli) return true;
  if (is_memory_kind(sli)) return reinterpret_cast<const MemorySaveLoadInfo *>(sli)->failed != 0;
  if (sli->copy == file_sli_func) return reinterpret_cast<const FileSaveLoadInfo *>(sli)->failed != 0;
  // An unknown copy function has no failure flag that can be found here, so false does not prove
  // success.
  return false;
}

void RtlStateStreamFail(SaveLoadInfo *sli) {
  if (!sli) return;
  if (is_memory_kind(sli))
    as_memory(sli)->failed = 1;
  else if (sli->copy == file_sli_func)
    as_file(sli)->failed = 1;
}

// Bytes from the current position to the end, or -1 when that can't be told: capacity 1000 at
// position 600 gives 400. A file is measured by seeking to its end and back.
int64_t RtlStateBytesRemaining(SaveLoadInfo *sli) {
  if (!sli) return -1;
  if (is_memory_kind(sli)) {
    MemorySaveLoadInfo *m = as_memory(sli);
    if (m->failed || m->position > m->capacity) return -1;
    return static_cast<int64_t>(m->capacity - m->position);
  }
  if (sli->copy == file_sli_func) {
    FileSaveLoadInfo *f = as_file(sli);
    if (f->failed || !f->file) return -1;
    long here = std::ftell(f->file);
    if (here < 0 || std::fseek(f->file, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(f->file);
    if (std::fseek(f->file, here, SEEK_SET) != 0) {
      f->failed = 1;  // the read position is lost
      return -1;
    }
    if (end < here) return -1;
    return end - here;
  }
  return -1;
}
