// The replay writer.
//
// Sections: the command ring and its header; the producer operations
// (admission, enqueue); the writer thread (loop, commands, begin with its
// history rotation and sidecars, the "S" and "H" lines, the failure exit);
// creation and shutdown.
//
// Hand-over: the producer writes a command's bytes, then stores published
// (release); the thread loads published (acquire) before reading them.  The
// thread stores consumer (release) once it is done with a command's bytes;
// the producer loads consumer (acquire) before reusing that room.  One byte
// always stays free so that equal indices mean an empty ring.
#include "diagnostics/replay_writer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "diagnostics/replay_hash.h"
#include "platform/fs.h"

namespace ovrane::diagnostics {

const char kReplayTextQueueFull[] = "replay disk writer fell behind; bounded queue full";
const char kReplayTextInvalidWrite[] = "invalid or oversized replay write";
const char kReplayTextWriteFailed[] = "replay file write failed";

namespace {

enum CommandKind : uint32_t {
  kBegin = 1,
  kSnapshot = 2,
  kLine = 3,
  kFrame = 4,
  kRemove = 5,
  kEnd = 6,
  kSnapshotRaw = 7,
  kPost = 8,
};

// The command header exactly as it sits in the ring (native byte order).
struct CommandHeader {
  uint32_t kind;
  uint32_t part_count;
  uint64_t payload_size;
  uint64_t frame_number;
  uint32_t checkpoint_kind;
  uint64_t part_sizes[12];
  uint32_t unchanged_mask;
};
static_assert(sizeof(CommandHeader) == ReplayWriter::kHeaderBytes, "the ring header is 136 bytes");

constexpr size_t kStreamBuffer = 65536;
constexpr size_t kCopyChunk = 8192;
constexpr size_t kRotationName = 1500;
constexpr char kHistoryMagic[] = "DUZUDIZEVIRUZ 1\n";
constexpr const char *kHistorySuffixes[5] = {"", ".sav", ".config.ini", ".mods.toml", ".mods.txt"};

std::atomic<void (*)(const std::atomic<bool> &)> g_start_hook{nullptr};

// Sleeps whole microseconds; sleep_for resumes after interruptions itself.
void sleep_us(uint64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

uint64_t env_us(const char *name) {
  const char *v = getenv(name);
  if (!v || !*v) return 0;
  return strtoull(v, nullptr, 10);
}

// Paths are opened as their bytes: this system converts no names.
FILE *file_open(const char *utf8_path, const char *mode) {
  // A file made for writing is never a pipe that holds the writer, nor a
  // link planted at its name.
  if (mode[0] == 'w') return platform_fs_fopen_output(utf8_path, kPlatformFsOutTruncate);
  // Nor is a file read for its history line or as a copy source a pipe
  // with no writer, which would hold the writer thread for ever.
  return platform_fs_fopen_input(utf8_path);
}

int file_remove(const char *utf8_path) { return g_platform_fs.unlink(utf8_path); }

int file_rename(const char *from, const char *to) { return platform_fs_move(from, to, 1) ? 0 : -1; }

void append_u32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

void append_string(std::vector<uint8_t> &out, const std::string &s) {
  append_u32(out, uint32_t(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// Reads a u32 and a length-prefixed string out of a begin record.
struct RecordReader {
  const uint8_t *p;
  size_t size;
  size_t at = 0;
  bool u32(uint32_t *v) {
    if (size - at < 4) return false;
    *v = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
    at += 4;
    return true;
  }
  bool str(std::string *s) {
    uint32_t n;
    if (!u32(&n) || size - at < n) return false;
    s->assign(reinterpret_cast<const char *>(p + at), n);
    at += n;
    return true;
  }
};

}  // namespace

struct ReplayWriter::Impl {
  Format format;
  uint64_t capacity;
  std::unique_ptr<uint8_t[]> ring;
  std::atomic<uint64_t> consumer{0};
  std::atomic<uint64_t> published{0};
  std::atomic<int> status_code{0};
  uint64_t refused = 0;
  bool begun = false;
  std::atomic<bool> stop{false};
  uint64_t producer = 0;
  std::thread thread;
  bool shut_down = false;

  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;
  Impl(Format f, uint64_t cap) : format(f), capacity(cap), ring(new uint8_t[cap]()) {}

  // --- ring access (both sides) ---
  void copy_in(uint64_t at, const void *data, uint64_t n) {
    const uint8_t *src = static_cast<const uint8_t *>(data);
    at %= capacity;
    uint64_t first = capacity - at < n ? capacity - at : n;
    memcpy(ring.get() + at, src, first);
    if (n > first) memcpy(ring.get(), src + first, n - first);
  }
  void copy_out(uint64_t at, void *data, uint64_t n) const {
    uint8_t *dst = static_cast<uint8_t *>(data);
    at %= capacity;
    uint64_t first = capacity - at < n ? capacity - at : n;
    memcpy(dst, ring.get() + at, first);
    if (n > first) memcpy(dst + first, ring.get(), n - first);
  }
  // The up to two pieces of [at, at + n) in the ring.
  void pieces(uint64_t at, uint64_t n, const uint8_t **a, uint64_t *an, const uint8_t **b, uint64_t *bn) const {
    at %= capacity;
    *an = capacity - at < n ? capacity - at : n;
    *a = ring.get() + at;
    *bn = n - *an;
    *b = ring.get();
  }
  uint64_t room(uint64_t consumed) const { return (capacity + consumed - producer - 1) % capacity; }

  // --- producer side ---
  void set_invalid() {
    int expected = 0;
    status_code.compare_exchange_strong(expected, invalid_write);
  }
  // Steps 2, 3 and 5 of the admission; true when the command may go in.
  bool admit(uint64_t needed) {
    if (stop.load()) return false;
    if (status_code.load() != 0) return false;
    if (room(consumer.load(std::memory_order_acquire)) < needed) {
      refused = needed;
      return false;
    }
    return true;
  }
  void publish(const CommandHeader &h) {
    copy_in(producer, &h, sizeof h);
    producer = (producer + kHeaderBytes + h.payload_size) % capacity;
    published.store(producer, std::memory_order_release);
    refused = 0;
  }
  bool simple(uint32_t kind, const void *data, uint64_t size, uint32_t checkpoint_kind, bool needs_begun) {
    if (needs_begun && !begun) {
      set_invalid();
      return false;
    }
    if (stop.load() || status_code.load() != 0) return false;
    if (size > capacity - kMinCapacity || (size && !data)) {
      set_invalid();
      return false;
    }
    if (!admit(kHeaderBytes + size)) return false;
    CommandHeader h{};
    h.kind = kind;
    h.payload_size = size;
    h.checkpoint_kind = checkpoint_kind;
    if (size) copy_in(producer + kHeaderBytes, data, size);
    publish(h);
    return true;
  }

  // --- writer thread ---
  FILE *replay_file = nullptr;
  FILE *sidecar_file = nullptr;
  uint64_t checkpoint_offset = 0;
  uint64_t cached[12] = {};
  uint64_t frame_delay_us = 0;
  std::unique_ptr<char[]> replay_buffer, sidecar_buffer;  // the streams' own, kStreamBuffer each

  void run();
  // The thread's own failure; the first error of either side wins.
  void set_failed() {
    int expected = 0;
    status_code.compare_exchange_strong(expected, write_failed);
  }
  bool perform(const CommandHeader &h, uint64_t payload_at);
  bool do_begin(uint64_t payload_at, uint64_t size);
  bool rotate_history(const std::string &path);
  bool close_files();
  bool flush_files();
  uint64_t hash64_range(uint64_t at, uint64_t n) const;
  uint32_t fnv_range(uint64_t at, uint64_t n) const;
  bool write_range(FILE *f, uint64_t at, uint64_t n) const;
  // Skips the commands from `at` to the last published one, destroying
  // their jobs unrun, and hands the room back.
  void discard_commands(uint64_t at);
};

// ---------------------------------------------------------------------------
// Producer operations
// ---------------------------------------------------------------------------

ReplayWriter::ReplayWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ReplayWriter::~ReplayWriter() { shutdown(); }

void replay_writer_set_start_hook(void (*hook)(const std::atomic<bool> &)) { g_start_hook.store(hook); }

std::unique_ptr<ReplayWriter> ReplayWriter::create(Format format) { return create_with_capacity(format, 0); }

std::unique_ptr<ReplayWriter> ReplayWriter::create_with_capacity(Format format, uint64_t capacity) {
  if (capacity == 0) capacity = format == Format::hash64 ? uint64_t(kMaxCapacity) : uint64_t(kDefaultCapacity);
  if (capacity < kMinCapacity || capacity > kMaxCapacity) return nullptr;
  auto impl = std::make_unique<Impl>(format, capacity);
  Impl *raw = impl.get();
  try {
    impl->thread = std::thread([raw] { raw->run(); });
  } catch (const std::system_error &) {
    return nullptr;
  }
  return std::unique_ptr<ReplayWriter>(new ReplayWriter(std::move(impl)));
}

bool ReplayWriter::begin(const std::string &path, const std::string &header, const std::vector<Sidecar> &copies,
                         const std::vector<Sidecar> &texts) {
  Impl &w = *impl_;
  const uint64_t limit = w.capacity - kMinCapacity;
  // Sizes are summed with an early stop, so no list can overflow the count.
  bool fits = copies.size() <= UINT32_MAX && texts.size() <= UINT32_MAX;
  uint64_t size = 4 + uint64_t(path.size()) + 4 + header.size() + 8;
  for (const auto *list : {&copies, &texts}) {
    for (const Sidecar &s : *list) {
      if (!fits || size > limit) break;
      size += 8 + uint64_t(s.source.size()) + s.destination.size();
    }
  }
  if (!fits || size > limit) {
    w.set_invalid();
    return false;
  }
  std::vector<uint8_t> record;
  record.reserve(size);
  append_string(record, path);
  append_string(record, header);
  append_u32(record, uint32_t(copies.size()));
  append_u32(record, uint32_t(texts.size()));
  for (const auto *list : {&copies, &texts}) {
    for (const Sidecar &s : *list) {
      append_string(record, s.source);
      append_string(record, s.destination);
    }
  }
  if (!w.admit(kHeaderBytes + record.size())) return false;
  CommandHeader h{};
  h.kind = kBegin;
  h.payload_size = record.size();
  w.copy_in(w.producer + kHeaderBytes, record.data(), record.size());
  w.publish(h);
  w.begun = true;
  return true;
}

bool ReplayWriter::snapshot(const void *data, uint64_t size, char kind) {
  return impl_->simple(kSnapshot, data, size, uint8_t(kind), true);
}

bool ReplayWriter::snapshot_raw(const void *data, uint64_t size) {
  return impl_->simple(kSnapshotRaw, data, size, 0, true);
}

bool ReplayWriter::line(const std::string &text) {
  return impl_->simple(kLine, text.data(), text.size(), 0, true);
}

bool ReplayWriter::remove(const std::string &path) {
  return impl_->simple(kRemove, path.data(), path.size(), 0, false);
}

bool ReplayWriter::end() {
  if (!impl_->simple(kEnd, nullptr, 0, 0, true)) return false;
  impl_->begun = false;
  return true;
}

bool ReplayWriter::frame(uint64_t frame_number, const Part *parts, unsigned count) {
  Impl &w = *impl_;
  if (!w.begun || count > kMaxParts || (!parts && count)) {
    w.set_invalid();
    return false;
  }
  const uint64_t limit = w.capacity - kMinCapacity;
  CommandHeader h{};
  h.kind = kFrame;
  h.part_count = count;
  h.frame_number = frame_number;
  uint64_t total = 0;
  bool null_data = false;
  for (unsigned i = 0; i < count; i++) {
    if (parts[i].unchanged) {
      h.unchanged_mask |= 1u << i;
      continue;
    }
    if (parts[i].size > limit - total) {
      w.set_invalid();
      return false;
    }
    total += parts[i].size;
    h.part_sizes[i] = parts[i].size;
    if (parts[i].size && !parts[i].data) null_data = true;
  }
  if (w.stop.load() || w.status_code.load() != 0) return false;
  if (null_data) {
    w.set_invalid();
    return false;
  }
  if (!w.admit(kHeaderBytes + total)) return false;
  h.payload_size = total;
  uint64_t at = w.producer + kHeaderBytes;
  for (unsigned i = 0; i < count; i++) {
    if (h.unchanged_mask & (1u << i) || !parts[i].size) continue;
    w.copy_in(at, parts[i].data, parts[i].size);
    at += parts[i].size;
  }
  w.publish(h);
  return true;
}

bool ReplayWriter::post(std::function<void()> job, uint64_t cost) {
  Impl &w = *impl_;
  // Header, job pointer and cost must fit an empty ring's room (capacity
  // - 1): a ring too small for the first two takes no post at all, and the
  // cost is held against what they leave, so no sum can wrap.
  const uint64_t fixed = kHeaderBytes + 8;
  if (!job || w.capacity - 1 < fixed || cost > w.capacity - 1 - fixed) {
    w.refused = w.capacity;
    return false;
  }
  if (w.stop.load() || w.status_code.load() != 0) return false;
  const uint64_t needed = fixed + cost;
  if (w.room(w.consumer.load(std::memory_order_acquire)) < needed) {
    w.refused = needed;
    return false;
  }
  auto *heap = new std::function<void()>(std::move(job));
  uint64_t pointer = reinterpret_cast<uintptr_t>(heap);
  CommandHeader h{};
  h.kind = kPost;
  h.payload_size = cost + 8;
  w.copy_in(w.producer + kHeaderBytes, &pointer, 8);
  w.publish(h);
  return true;
}

void ReplayWriter::drain() {
  Impl &w = *impl_;
  for (;;) {
    int s = w.status_code.load();
    if (s == invalid_write || s == write_failed) return;
    if (w.consumer.load(std::memory_order_acquire) == w.published.load(std::memory_order_acquire)) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(1000000));
  }
}

int ReplayWriter::status() const {
  int s = impl_->status_code.load();
  if (s) return s;
  if (free_bytes() < impl_->refused) return queue_full;
  return ok;
}

static const char *status_text(int s) {
  switch (s) {
    case ReplayWriter::queue_full: return kReplayTextQueueFull;
    case ReplayWriter::invalid_write: return kReplayTextInvalidWrite;
    case ReplayWriter::write_failed: return kReplayTextWriteFailed;
    default: return nullptr;
  }
}

const char *ReplayWriter::error() const { return status_text(status()); }

uint64_t ReplayWriter::free_bytes() const {
  return impl_->room(impl_->consumer.load(std::memory_order_acquire));
}

const char *ReplayWriter::shutdown() {
  Impl &w = *impl_;
  if (!w.shut_down) {
    w.stop.store(true);
    if (w.thread.joinable()) w.thread.join();
    // Jobs published after a failed thread gave up are destroyed, never run.
    w.discard_commands(w.consumer.load());
    w.shut_down = true;
  }
  return status_text(w.status_code.load());
}

// ---------------------------------------------------------------------------
// Writer thread
// ---------------------------------------------------------------------------

void ReplayWriter::Impl::discard_commands(uint64_t at) {
  const uint64_t end = published.load(std::memory_order_acquire);
  while (at != end) {
    CommandHeader h;
    copy_out(at, &h, sizeof h);
    if (h.kind == kPost) {
      uint64_t pointer = 0;
      copy_out(at + kHeaderBytes, &pointer, 8);
      delete reinterpret_cast<std::function<void()> *>(uintptr_t(pointer));
    }
    at = (at + kHeaderBytes + h.payload_size) % capacity;
    consumer.store(at, std::memory_order_release);
  }
}

uint64_t ReplayWriter::Impl::hash64_range(uint64_t at, uint64_t n) const {
  const uint8_t *a, *b;
  uint64_t an, bn;
  pieces(at, n, &a, &an, &b, &bn);
  ReplayHash h;
  if (an) h.update(a, an);
  if (bn) h.update(b, bn);
  return h.finish();
}

uint32_t ReplayWriter::Impl::fnv_range(uint64_t at, uint64_t n) const {
  const uint8_t *a, *b;
  uint64_t an, bn;
  pieces(at, n, &a, &an, &b, &bn);
  return replay_fnv1a32_update(replay_fnv1a32_update(kReplayFnvBasis, a, an), b, bn);
}

bool ReplayWriter::Impl::write_range(FILE *f, uint64_t at, uint64_t n) const {
  const uint8_t *a, *b;
  uint64_t an, bn;
  pieces(at, n, &a, &an, &b, &bn);
  if (an && fwrite(a, 1, an, f) != an) return false;
  if (bn && fwrite(b, 1, bn, f) != bn) return false;
  return true;
}

bool ReplayWriter::Impl::close_files() {
  bool good = true;
  if (sidecar_file) {
    if (fclose(sidecar_file) != 0) good = false;
    sidecar_file = nullptr;
  }
  if (replay_file) {
    if (fclose(replay_file) != 0) good = false;
    replay_file = nullptr;
  }
  return good;
}

bool ReplayWriter::Impl::flush_files() {
  if (sidecar_file && fflush(sidecar_file) != 0) return false;
  if (replay_file && fflush(replay_file) != 0) return false;
  return true;
}

// Keeps two earlier recordings of the same path.  Only files that start
// with the history line are treated as generations; every generation is
// checked before the first file is moved or deleted, so a foreign file
// anywhere fails the begin with nothing touched (neither it nor an older
// recording is lost to a begin that does not happen).
bool ReplayWriter::Impl::rotate_history(const std::string &path) {
  // Every name is built whole or the begin fails: a cut name could delete
  // or move a file that belongs to no recording.
  if (path.size() + strlen(".previous-2") + strlen(".config.ini") >= kRotationName) return false;
  char from[kRotationName], to[kRotationName];
  bool present[3] = {};
  for (int n = 2; n >= 0; n--) {
    if (n > 0)
      snprintf(from, sizeof from, "%s.previous-%d", path.c_str(), n);
    else
      snprintf(from, sizeof from, "%s", path.c_str());
    FILE *probe = file_open(from, "rb");
    if (!probe) {
      if (errno == ENOENT) continue;
      return false;
    }
    char first[64];
    bool magic = fgets(first, sizeof first, probe) && strcmp(first, kHistoryMagic) == 0;
    fclose(probe);
    if (!magic) return false;
    present[n] = true;
  }
  for (int n = 2; n >= 0; n--) {
    if (!present[n]) continue;
    for (const char *suffix : kHistorySuffixes) {
      int rc;
      if (n == 2) {
        snprintf(from, sizeof from, "%s.previous-2%s", path.c_str(), suffix);
        rc = file_remove(from);
      } else if (n == 1) {
        snprintf(from, sizeof from, "%s.previous-1%s", path.c_str(), suffix);
        snprintf(to, sizeof to, "%s.previous-2%s", path.c_str(), suffix);
        rc = file_rename(from, to);
      } else {
        snprintf(from, sizeof from, "%s%s", path.c_str(), suffix);
        snprintf(to, sizeof to, "%s.previous-1%s", path.c_str(), suffix);
        rc = file_rename(from, to);
      }
      if (rc != 0 && errno != ENOENT) return false;
    }
  }
  return true;
}

static bool copy_file(const std::string &source, const std::string &destination) {
  FILE *in = file_open(source.c_str(), "rb");
  if (!in) return errno == ENOENT;  // a missing source is skipped
  FILE *out = file_open(destination.c_str(), "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  bool good = true;
  char chunk[kCopyChunk];
  for (;;) {
    size_t got = fread(chunk, 1, sizeof chunk, in);
    if (got && fwrite(chunk, 1, got, out) != got) {
      good = false;
      break;
    }
    if (got < sizeof chunk) break;
  }
  if (ferror(in)) good = false;
  if (fclose(in) != 0) good = false;
  if (fclose(out) != 0) good = false;
  return good;
}

static bool write_text_file(const std::string &text, const std::string &destination) {
  FILE *out = file_open(destination.c_str(), "wb");
  if (!out) return false;
  bool good = text.empty() || fwrite(text.data(), 1, text.size(), out) == text.size();
  if (fclose(out) != 0) good = false;
  return good;
}

bool ReplayWriter::Impl::do_begin(uint64_t payload_at, uint64_t size) {
  std::vector<uint8_t> record(size);
  copy_out(payload_at, record.data(), size);
  RecordReader r{record.data(), record.size()};
  std::string path, header;
  bool parsed = r.str(&path) && r.str(&header);
  bool good = close_files();
  for (uint64_t &c : cached) c = 0;
  if (!parsed || !good) return false;
  if (format == Format::rotating && !rotate_history(path)) return false;
  replay_file = file_open(path.c_str(), "wb");
  std::string sidecar = path + (format == Format::hash64 ? ".state" : ".sav");
  sidecar_file = file_open(sidecar.c_str(), "wb");
  if (!replay_file || !sidecar_file) return false;
  if (setvbuf(replay_file, replay_buffer.get(), _IOFBF, kStreamBuffer) != 0) return false;
  if (setvbuf(sidecar_file, sidecar_buffer.get(), _IOFBF, kStreamBuffer) != 0) return false;
  // The header goes in up to its first NUL, as a C string would.
  if (header.c_str()[0] && fputs(header.c_str(), replay_file) == EOF) return false;
  uint32_t copies, texts;
  if (!r.u32(&copies) || !r.u32(&texts)) return false;
  for (uint32_t i = 0; i < copies; i++) {
    std::string source, destination;
    if (!r.str(&source) || !r.str(&destination)) return false;
    if (source.empty()) continue;
    if (!copy_file(source, destination)) return false;
  }
  for (uint32_t i = 0; i < texts; i++) {
    std::string text, destination;
    if (!r.str(&text) || !r.str(&destination)) return false;
    if (!write_text_file(text, destination)) return false;
  }
  checkpoint_offset = 0;
  return true;
}

bool ReplayWriter::Impl::perform(const CommandHeader &h, uint64_t at) {
  const uint64_t n = h.payload_size;
  switch (h.kind) {
    case kBegin: return do_begin(at, n);
    case kSnapshot: {
      if (!sidecar_file || !write_range(sidecar_file, at, n) || !replay_file) return false;
      int printed;
      if (format == Format::hash64)
        printed = fprintf(replay_file, "S %" PRIu64 " %" PRIu64 " %016" PRIx64 " %c\n", checkpoint_offset, n,
                          hash64_range(at, n), int(static_cast<signed char>(h.checkpoint_kind)));
      else
        printed = fprintf(replay_file, "S %" PRIu64 " %" PRIu64 " %08x\n", checkpoint_offset, n, fnv_range(at, n));
      if (printed < 0) return false;
      checkpoint_offset += n;
      return true;
    }
    case kLine: return replay_file && write_range(replay_file, at, n);
    case kFrame: {
      if (frame_delay_us > 0) sleep_us(frame_delay_us);
      if (!replay_file) return false;
      if (fprintf(replay_file, "H %" PRIu64, h.frame_number) < 0) return false;
      uint64_t pos = at;
      for (uint32_t i = 0; i < h.part_count && i < kMaxParts; i++) {
        if (!(h.unchanged_mask & (1u << i))) {
          uint64_t size = h.part_sizes[i];
          cached[i] = format == Format::fnv32 ? fnv_range(pos, size) : hash64_range(pos, size);
          pos += size;
        }
        int printed = format == Format::fnv32 ? fprintf(replay_file, " %08x", uint32_t(cached[i]))
                                              : fprintf(replay_file, " %016" PRIx64, cached[i]);
        if (printed < 0) return false;
      }
      return fputc('\n', replay_file) != EOF;
    }
    case kRemove: {
      std::string path(n, '\0');
      copy_out(at, path.data(), n);
      return file_remove(path.c_str()) == 0 || errno == ENOENT;
    }
    case kEnd: return close_files();
    case kSnapshotRaw: {
      if (!sidecar_file || !write_range(sidecar_file, at, n)) return false;
      checkpoint_offset += n;
      return true;
    }
    case kPost: {
      uint64_t pointer = 0;
      copy_out(at, &pointer, 8);
      std::unique_ptr<std::function<void()>> job(reinterpret_cast<std::function<void()> *>(uintptr_t(pointer)));
      if (!flush_files()) return false;
      if (!job || !*job) return false;
      try {
        (*job)();
      } catch (...) {
        return false;
      }
      return true;
    }
    default: return false;
  }
}

void ReplayWriter::Impl::run() {
  using clock = std::chrono::steady_clock;
  replay_buffer.reset(new char[kStreamBuffer]);
  sidecar_buffer.reset(new char[kStreamBuffer]);
  auto last_flush = clock::now();
  frame_delay_us = env_us("OVRANE_DIAGNOSTICS_TEST_WRITER_DELAY_US");
  uint64_t start_delay = env_us("OVRANE_DIAGNOSTICS_TEST_WRITER_START_DELAY_US");
  if (start_delay > 0) sleep_us(start_delay);
  if (auto hook = g_start_hook.load()) hook(stop);
  uint64_t at = 0;
  bool dirty = false;
  bool failed = false;
  for (;;) {
    if (published.load(std::memory_order_acquire) == at) {
      if (stop.load() && published.load(std::memory_order_acquire) == at) break;
      std::this_thread::sleep_for(std::chrono::nanoseconds(2000000));
    } else {
      CommandHeader h;
      copy_out(at, &h, sizeof h);
      bool good = perform(h, at + kHeaderBytes);
      at = (at + kHeaderBytes + h.payload_size) % capacity;
      // The status goes first: drain() returns once the consumer reaches
      // published, and must then find the failure.
      if (!good) set_failed();
      consumer.store(at, std::memory_order_release);
      if (!good) {
        failed = true;
        break;
      }
      dirty = h.kind != kEnd && replay_file != nullptr;
    }
    auto now = clock::now();
    if (dirty && now - last_flush > std::chrono::nanoseconds(99999999)) {
      if (!flush_files()) {
        failed = true;
        break;
      }
      last_flush = now;
      dirty = false;
    }
  }
  if (failed) {
    set_failed();
    // Jobs queued behind a failure are destroyed unrun.
    discard_commands(at);
  }
  if (!close_files()) set_failed();
  replay_buffer.reset();
  sidecar_buffer.reset();
}

}  // namespace ovrane::diagnostics
