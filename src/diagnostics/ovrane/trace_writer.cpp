// The trace writer (see trace_writer.h).  Sections: the writer record,
// the caller's side, the writer thread, the plain functions.
//
// Ring protocol: the caller stores a row (u32 length, then the bytes) at
// `producer` and publishes the new index with a sequentially consistent
// exchange; the thread reads `published` before the bytes and stores
// `consumer` after copying the row out, so the room is free before the
// disk write.  One byte of the ring always stays free.
#include "diagnostics/ovrane/trace_writer.h"
#include "platform/fs.h"

#include <errno.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// These pin the layout a separately built caller relies on: a moved field fails the build here,
// while ovrane_trace_open refuses at run time a record whose struct_size differs.
static_assert(sizeof(OvraneTraceOptions) == 88, "the options record crosses the interface");
static_assert(offsetof(OvraneTraceOptions, ring_bytes) == 8);
static_assert(offsetof(OvraneTraceOptions, max_row_bytes) == 16);
static_assert(offsetof(OvraneTraceOptions, file_buffer_bytes) == 24);
static_assert(offsetof(OvraneTraceOptions, segment_bytes) == 32);
static_assert(offsetof(OvraneTraceOptions, keep_segments) == 40);
static_assert(offsetof(OvraneTraceOptions, idle_sleep_ms) == 44);
static_assert(offsetof(OvraneTraceOptions, flush_interval_ms) == 48);
static_assert(offsetof(OvraneTraceOptions, reserved) == 52);
static_assert(offsetof(OvraneTraceOptions, user) == 56);
static_assert(offsetof(OvraneTraceOptions, now_ms) == 64);
static_assert(offsetof(OvraneTraceOptions, sleep_ms) == 72);
static_assert(offsetof(OvraneTraceOptions, on_start) == 80);

namespace {

enum : uint32_t { kOk = 0, kQueueFull = 1, kBadRow = 2, kFileError = 3 };
enum : size_t { kStemMax = 2048, kNameMax = 2064 };

const char *status_text(uint32_t status) {
  switch (status) {
    case kQueueFull: return "disk writer fell behind; bounded queue full";
    case kBadRow: return "diagnostic row exceeds its bounded buffer";
    case kFileError: return "cannot write diagnostic file";
    default: return nullptr;
  }
}

// The 32-bit count wraps after about 49.7 days, so only differences between two readings mean
// anything. run() subtracts as uint32_t, which survives the wrap: 0x100 - 0xFFFFFF00 gives 512 ms.
uint32_t steady_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

// nanosleep puts the time still to go back into ts, so a sleep cut short by a signal resumes with
// the remainder instead of starting over. 1500 ms becomes 1 s and 500000000 ns.
void plain_sleep_ms(uint32_t ms) {
  timespec ts = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

// `producer` is a plain field that belongs to the calling side, so calls to ovrane_trace_write and
// ovrane_trace_free_bytes must not overlap each other. `row` and `file_buffer` are used by the
// writer thread alone until it is joined; the atomics carry everything the two sides exchange.
struct OvraneTraceWriter {
  uint64_t ring_bytes, max_row_bytes, file_buffer_bytes, segment_bytes;
  uint32_t keep_segments, idle_sleep_ms, flush_interval_ms;
  void *user;
  uint32_t (*now_ms)(void *);
  void (*sleep_ms)(void *, uint32_t);
  void (*on_start)(void *);
  char stem[kStemMax];
  char *header;
  size_t header_len;
  uint8_t *ring;
  uint8_t *row;
  char *file_buffer;
  uint32_t capacity, mask;
  uint32_t producer;
  std::atomic<uint32_t> consumer, published, stop, status;
  pthread_t thread;

  void run();
  FILE *segment(unsigned n, uint64_t &bytes);

  // Only the change from kOk succeeds, so the first failure is the one reported and later ones
  // leave it in place.
  bool set_status(uint32_t value) {
    uint32_t expected = kOk;
    return status.compare_exchange_strong(expected, value);
  }
  uint32_t clock() { return now_ms ? now_ms(user) : steady_ms(); }
  // Each byte is masked on its own, so a row or even its length prefix may straddle the end of the
  // ring: with capacity 16, four bytes at 14 land in 14, 15, 0 and 1.
  void copy_in(uint32_t at, const void *data, uint32_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (uint32_t i = 0; i < n; i++) ring[(at + i) & mask] = p[i];
  }
  void copy_out(uint32_t at, void *data, uint32_t n) const {
    uint8_t *p = static_cast<uint8_t *>(data);
    for (uint32_t i = 0; i < n; i++) p[i] = ring[(at + i) & mask];
  }
  // The subtracted byte keeps a full ring distinct from an empty one, where producer equals
  // consumer. With capacity 16, producer 10 and consumer 4, six bytes are in use and (16 + 4 - 10
  // - 1) & 15 = 9 are free.
  uint32_t free_room() const { return (capacity + consumer.load() - producer - 1) & mask; }
};

namespace {

// Segment 7 of stem "logs/a" is "logs/a-007.csv"; numbers above 999 simply get wider. The 16 bytes
// kNameMax has over kStemMax hold the dash, up to ten digits and ".csv".
void format_name(char out[kNameMax], const char *stem, unsigned n) { snprintf(out, kNameMax, "%s-%03u.csv", stem, n); }

void free_writer(OvraneTraceWriter *w) {
  if (!w) return;
  free(w->header);
  free(w->ring);
  free(w->row);
  free(w->file_buffer);
  delete w;
}

void *thread_main(void *arg) {
  static_cast<OvraneTraceWriter *>(arg)->run();
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer thread
// ---------------------------------------------------------------------------

FILE *OvraneTraceWriter::segment(unsigned n, uint64_t &bytes) {
  char name[kNameMax];
  // With keep_segments 3, opening segment 4 first removes segment 1 and leaves 2, 3 and 4. A file
  // that is already gone is no error.
  if (n > keep_segments) {
    format_name(name, stem, n - keep_segments);
    // Only a file goes: remove() would take an empty folder of that name,
    // which is not the trace's to delete.
    if (unlink(name) != 0 && errno != ENOENT) return nullptr;
  }
  format_name(name, stem, n);
  // Never a pipe that holds the writer's thread, nor a link at the name.
  FILE *f = platform_fs_fopen_output(name, kPlatformFsOutTruncate);
  if (!f) return nullptr;
  // setvbuf must come before any other operation on the stream. The one buffer serves each segment
  // in turn, so the previous stream has to be closed before this is called.
  if (setvbuf(f, file_buffer, _IOFBF, file_buffer_bytes) != 0) {
    fclose(f);
    return nullptr;
  }
  bytes = header_len;
  if (header_len && fwrite(header, 1, header_len, f) != header_len) {
    fclose(f);
    return nullptr;
  }
  return f;
}

void OvraneTraceWriter::run() {
  // The result of mkdir is ignored because a folder that is still missing shows up as a failed
  // open below. A stem such as "/a" gives n == 0 and needs no folder.
  if (const char *sep = strrchr(stem, '/')) {
    char dir[kStemMax];
    size_t n = size_t(sep - stem);
    memcpy(dir, stem, n);
    dir[n] = 0;
    if (n) mkdir(dir, 0777);  // one level only; an existing folder is fine
  }
  uint64_t bytes = 0;
  FILE *f = segment(1, bytes);
  if (!f) {
    set_status(kFileError);
    return;
  }
  uint32_t last_flush = clock();
  if (on_start) on_start(user);
  // Starts true because the header may still sit in the file buffer; it gets flushed even if no
  // row arrives.
  bool dirty = true;
  uint32_t local = 0;
  unsigned number = 1;
  auto close_segment = [&]() {
    if (fclose(f) != 0) set_status(kFileError);
    f = nullptr;
  };
  for (;;) {
    uint32_t now;
    if (published.load() == local) {
      if (stop.load() || status.load() != kOk) {
        // `published` is read again after `stop` or the status: a row published between the first
        // look and the stop would otherwise be lost. Rows already queued are also drained after
        // the caller's side has recorded a failure such as a full queue.
        if (published.load() == local) {
          close_segment();
          return;
        }
        continue;  // rows arrived meanwhile: take them first
      }
      if (sleep_ms) sleep_ms(user, idle_sleep_ms);
      else if (idle_sleep_ms) plain_sleep_ms(idle_sleep_ms);
      now = clock();
    } else {
      uint32_t length = 0;
      copy_out(local, &length, 4);
      // `row` holds max_row_bytes, so the length must be checked before the second copy_out.
      if (length == 0 || length > max_row_bytes) {
        set_status(kBadRow);
        close_segment();
        return;
      }
      copy_out((local + 4) & mask, row, length);
      local = (local + 4 + length) & mask;
      consumer.exchange(local);
      // The size is tested before the write, so rows are never split and a segment may pass the
      // limit by part of a row. With a limit of 1000, a 50-byte row at 990 brings the file to 1040
      // and the next row opens a new segment. The header counts towards the size.
      if (bytes >= segment_bytes) {
        if (fclose(f) != 0) {
          f = nullptr;
          set_status(kFileError);
          return;
        }
        number++;
        f = segment(number, bytes);
        if (!f) {
          set_status(kFileError);
          return;
        }
      }
      if (fwrite(row, 1, length, f) != length) {
        set_status(kFileError);
        close_segment();
        return;
      }
      bytes += length;
      dirty = true;
      now = clock();
    }
    // Reached after idle sleeps as well as after rows, so the last rows before a quiet spell still
    // get flushed.
    if (dirty && uint32_t(now - last_flush) >= flush_interval_ms) {
      if (fflush(f) != 0) {
        set_status(kFileError);
        close_segment();
        return;
      }
      last_flush = now;
      dirty = false;
    }
  }
}

// ---------------------------------------------------------------------------
// Plain functions
// ---------------------------------------------------------------------------

OvraneTraceOptions *ovrane_trace_options(OvraneTraceOptions *o, uint64_t segment_bytes, uint32_t keep_segments) {
  if (!o) return o;
  // Clearing the record leaves the hooks null, which selects the built-in clock and sleep and no
  // start call.
  memset(o, 0, sizeof *o);
  o->struct_size = sizeof *o;
  o->ring_bytes = 4u << 20;
  o->max_row_bytes = 8192;
  o->file_buffer_bytes = 65536;
  o->segment_bytes = segment_bytes;
  o->keep_segments = keep_segments;
  o->idle_sleep_ms = 2;
  o->flush_interval_ms = 1000;
  return o;
}

OvraneTraceWriter *ovrane_trace_open(const char *stem, const char *header, const OvraneTraceOptions *o) {
  if (!stem || !header || !o) return nullptr;
  if (o->struct_size != sizeof(OvraneTraceOptions)) return nullptr;
  if (strlen(stem) >= kStemMax) return nullptr;
  if (o->segment_bytes == 0 || o->keep_segments == 0) return nullptr;
  const uint64_t ring = o->ring_bytes;
  // The mask arithmetic needs a power of two.
  if (ring < 8 || ring > (1ull << 30) || (ring & (ring - 1)) != 0) return nullptr;
  // Five bytes are set aside for the length prefix and the byte that stays free: a ring of 8 takes
  // rows of at most 3 bytes.
  if (o->max_row_bytes < 1 || o->max_row_bytes > ring - 5) return nullptr;
  if (o->file_buffer_bytes < 1 || o->file_buffer_bytes > (1u << 20)) return nullptr;

  OvraneTraceWriter *w = new (std::nothrow) OvraneTraceWriter();
  if (!w) return nullptr;
  w->ring_bytes = ring;
  w->max_row_bytes = o->max_row_bytes;
  w->file_buffer_bytes = o->file_buffer_bytes;
  w->segment_bytes = o->segment_bytes;
  w->keep_segments = o->keep_segments;
  w->idle_sleep_ms = o->idle_sleep_ms;
  w->flush_interval_ms = o->flush_interval_ms;
  w->user = o->user;
  w->now_ms = o->now_ms;
  w->sleep_ms = o->sleep_ms;
  w->on_start = o->on_start;
  snprintf(w->stem, sizeof w->stem, "%s", stem);
  w->header_len = strlen(header);
  w->header = static_cast<char *>(malloc(w->header_len + 1));
  w->ring = static_cast<uint8_t *>(malloc(size_t(ring)));
  w->row = static_cast<uint8_t *>(malloc(size_t(o->max_row_bytes)));
  w->file_buffer = static_cast<char *>(malloc(size_t(o->file_buffer_bytes)));
  if (!w->header || !w->ring || !w->row || !w->file_buffer) {
    free_writer(w);
    return nullptr;
  }
  memcpy(w->header, header, w->header_len + 1);
  w->capacity = uint32_t(ring);
  w->mask = uint32_t(ring - 1);
  w->producer = 0;
  w->consumer = 0;
  w->published = 0;
  w->stop = 0;
  w->status = kOk;
  // The thread reads the fields without a lock, so they must all be set by now. A writer returned
  // from here may still fail to open its first file; that appears later through
  // ovrane_trace_error.
  if (pthread_create(&w->thread, nullptr, thread_main, w) != 0) {
    free_writer(w);
    return nullptr;
  }
  return w;
}

// Returns 1 once the row is queued, not once it is on disk. A bad row or a full ring sets the
// status, so one refusal makes every later call return 0 too.
int ovrane_trace_write(OvraneTraceWriter *w, const void *row, uint64_t length) {
  if (!w || w->status.load() != kOk || w->stop.load()) return 0;
  if (!row || length == 0 || length > w->max_row_bytes) {
    w->set_status(kBadRow);
    return 0;
  }
  if (uint64_t(w->free_room()) < length + 4) {
    w->set_status(kQueueFull);
    return 0;
  }
  const uint32_t n = uint32_t(length);
  w->copy_in(w->producer, &n, 4);
  w->copy_in((w->producer + 4) & w->mask, row, n);
  w->producer = (w->producer + 4 + n) & w->mask;
  w->published.exchange(w->producer);
  return 1;
}

// The count includes the length prefix: a row of n bytes fits when n + 4 is no more than this.
uint32_t ovrane_trace_free_bytes(OvraneTraceWriter *w) { return w ? w->free_room() : 0; }

const char *ovrane_trace_error(OvraneTraceWriter *w) { return w ? status_text(w->status.load()) : nullptr; }

const char *ovrane_trace_close(OvraneTraceWriter *w) {
  if (!w) return nullptr;
  w->stop.store(1);
  // The status is read after the join because the thread's last writes and its closing fclose can
  // still fail. The text is a string literal and outlives the writer, which is freed here and must
  // not be used again.
  pthread_join(w->thread, nullptr);
  const char *text = status_text(w->status.load());
  free_writer(w);
  return text;
}
