// The diagnostic session: construction, streamed segments, history limits,
// the session log, status and stopping.
#include "diagnostics/diag_session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "diagnostics/diag_session_local.h"
#include "platform/fs.h"

namespace ovrane::diagnostics {

namespace fs = std::filesystem;

namespace {

const char kStopped[] = "Diagnostics stopped: ";
const char kNoWorker[] = "storage worker unavailable";
constexpr uint64_t kLogTextBytes = 4096;
constexpr uint64_t kLogCapBytes = 1048576;
constexpr size_t kKeptLogs = 8;

// A full queue is not counted as a failure, so the session can note a gap and go on recording.
bool ds_writer_failed(const ReplayWriter &w) {
  int s = w.status();
  return s == ReplayWriter::invalid_write || s == ReplayWriter::write_failed;
}

// The length test comes first so that prefix and suffix cannot overlap and the subtraction cannot
// wrap: "segment-" and ".replay" need at least 15 characters.
bool ds_has_affixes(const std::string &name, std::string_view prefix, std::string_view suffix) {
  return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Writes the same call again while the ring is only full, so a shutdown
// does not lose the segment's last lines to a slow disk.
template <typename Write>
void ds_retry_while_full(ReplayWriter &w, Write write) {
  while (!write() && w.status() == ReplayWriter::queue_full) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// Looks at the entry itself without following links, so a symlink or folder with a matching name
// is not taken as the session's own. An entry whose status cannot be read is refused too.
bool ds_owned(const fs::directory_entry &entry, std::string_view prefix, std::string_view suffix) {
  std::error_code ec;
  fs::file_status st = entry.symlink_status(ec);
  if (ec || !fs::is_regular_file(st)) return false;
  return ds_has_affixes(ds_utf8(entry.path().filename()), prefix, suffix);
}

// Keeps the last `keep` files in name order, not by file time. With 10 files and keep 8, i + 8 <
// 10 holds for 0 and 1, so the first two go; adding to i avoids a subtraction that would wrap when
// there are fewer files than keep.
void ds_prune_flat(const fs::path &dir, std::string_view prefix, std::string_view suffix, size_t keep) {
  std::vector<fs::path> files;
  for (const fs::directory_entry &e : fs::directory_iterator(dir))
    if (ds_owned(e, prefix, suffix)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  // unlink, not remove: a folder that took one of these names since the
  // listing is not ours to take.
  for (size_t i = 0; i + keep < files.size(); i++) g_platform_fs.unlink(files[i].c_str());
}

// Zero padding makes name order agree with number order, which the pruning and the history sort
// use: 42 at width 6 gives "000042". A longer number is kept whole.
std::string ds_number(uint64_t n, uint32_t width) {
  std::string s = std::to_string(n);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string ds_utf8(const fs::path &path) {
  std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

// The session's folder is the caller's to choose: a pipe at a file's name
// must not hold the session, nor a link carry its bytes to a file outside.
// The reason goes with the failure.
void ds_write(const fs::path &path, const void *data, size_t size) {
  FILE *f = platform_fs_fopen_output(path.c_str(), kPlatformFsOutTruncate);
  if (!f)
    throw std::runtime_error(std::string("diagnostics storage write failed: ") + ds_utf8(path) + ": " +
                             platform_fs_output_reason(errno));
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // fclose writes out what stdio still buffers, so a full disk may show only here.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    // Saved first, because the unlink may change errno.
    const int err = errno;
    g_platform_fs.unlink(path.c_str());  // a cut file is never kept under the name
    throw std::runtime_error(std::string("diagnostics storage write failed: ") + ds_utf8(path) + ": " +
                             std::strerror(err));
  }
}

// --- Impl ---------------------------------------------------------------

bool DiagnosticSession::Impl::recording_now() const { return recording && writer && !ds_writer_failed(*writer); }

// Takes the lock because report jobs call this on the writer's thread while message() may read the
// text.
void DiagnosticSession::Impl::set_message(std::string text) {
  std::lock_guard<std::mutex> lock(message_lock);
  message = std::move(text);
}

// Ends recording but leaves segment_begun and the writer alone, so shutdown can still end a
// segment that was begun.
void DiagnosticSession::Impl::fail(const std::string &reason) {
  recording = false;
  segment_open = false;
  has_gap = false;
  error = reason;
  std::lock_guard<std::mutex> lock(message_lock);
  message = kStopped + reason;
  std::fprintf(stderr, "%s\n", message.c_str());
}

// Turns a refused write into either a gap or a stop. Status ok belongs with queue_full here
// because post() refuses an oversized job without asking the writer.
bool DiagnosticSession::Impl::accepted(bool ok) {
  if (ok) return true;
  if (writer && (writer->status() == ReplayWriter::ok || writer->status() == ReplayWriter::queue_full)) {
    if (options.stop_on_full_queue != 0) {
      fail("background writer queue is full.");
    } else {
      gaps += 1;
      has_gap = true;
      // The marker is due only if a segment was begun to hold it. With segment_open cleared, line,
      // frame and snapshot refuse until a new segment begins, while segment_begun stays set so
      // that end() still closes the old one.
      gap_marker_pending = gap_marker_pending || segment_begun;
      segment_open = false;
    }
  } else {
    fail(writer ? writer->error() : kNoWorker);
  }
  return false;
}

bool DiagnosticSession::Impl::post(std::function<void()> job, uint64_t cost, bool force) {
  if (!writer) return false;
  // Log lines and reports pass force, so they are still queued after recording has stopped.
  if (!force && !recording) return false;
  if (cost > options.queue_bytes) return accepted(false);
  return accepted(writer->post(std::move(job), cost));
}

// Drops the oldest entries until both the count and the byte limit hold. With keep_newest the last
// entry stays, as it may still be being written, and the result is true even if it alone is over
// the limit.
bool DiagnosticSession::Impl::evict(bool keep_newest) {
  size_t floor = keep_newest ? 1 : 0;
  while (entries.size() > floor) {
    if (entries.size() <= options.max_segments && history_bytes <= options.max_history_bytes) return true;
    Entry &oldest = entries.front();
    // An entry leaves the list only when the removal of all its files was accepted; after a
    // refusal a later call asks for them again.
    for (const fs::path &f : oldest.files)
      if (!writer || !writer->remove(ds_utf8(f))) return accepted(false);
    history_bytes -= oldest.bytes;
    entries.pop_front();
  }
  return true;
}

// With 12 digits, persistent history and the name "x", number 7 gives
// "segment-x-000000000007.replay".
fs::path DiagnosticSession::Impl::path(uint32_t n) const {
  std::string prefix = options.persistent_history ? "segment-" : "";
  return options.directory / (prefix + options.name + "-" + ds_number(n, options.segment_digits) + ".replay");
}

// --- presets and construction ------------------------------------------

DiagnosticSession::Options DiagnosticSession::gba_profile(fs::path directory, std::string name) {
  Options o;
  o.directory = std::move(directory);
  o.name = std::move(name);
  return o;
}

DiagnosticSession::Options DiagnosticSession::gb_profile(fs::path directory, std::string name) {
  Options o = gba_profile(std::move(directory), std::move(name));
  o.segment_digits = 12;
  o.first_segment = 0;
  o.queue_bytes = 16777216;
  o.max_history_bytes = 67108864;
  o.stop_on_full_queue = 1;
  o.persistent_history = true;
  return o;
}

// Standard exceptions raised in the body end in fail(), so the caller gets a stopped session and
// reads the reason from error(). The old history is trimmed with direct unlinks because the writer
// does not exist yet.
DiagnosticSession::DiagnosticSession(Options options) : impl_(std::make_unique<Impl>()) {
  Impl &s = *impl_;
  s.options = std::move(options);
  Options &o = s.options;
  o.frames_per_segment = std::clamp<uint32_t>(o.frames_per_segment, 1, 600);
  // One below the first number, since begin_segment and close_blob add one before use; with
  // first_segment 0 that step lands on 0 again.
  s.segment = o.first_segment - 1;
  try {
    // The name becomes part of file names, so it must be a single path component: "a/b" has the
    // filename "b" and is refused.
    if (o.name.empty() || fs::path(o.name).filename().string() != o.name)
      throw std::runtime_error("invalid diagnostic session name");
    fs::create_directories(o.directory);
    if (o.persistent_history) {
      for (const fs::directory_entry &e : fs::directory_iterator(o.directory))
        if (ds_owned(e, "segment-", ".replay")) {
          uint64_t size = fs::file_size(e.path());
          s.entries.push_back({e.path(), size, {e.path()}, 0});
        }
      // A directory listing has no set order, and eviction takes the front entry as the oldest.
      std::sort(s.entries.begin(), s.entries.end(),
                [](const Impl::Entry &a, const Impl::Entry &b) { return a.path < b.path; });
      for (const Impl::Entry &e : s.entries) s.history_bytes += e.bytes;
      while (!s.entries.empty() && (s.entries.size() > o.max_segments || s.history_bytes > o.max_history_bytes)) {
        s.history_bytes -= s.entries.front().bytes;
        g_platform_fs.unlink(s.entries.front().path.c_str());
        s.entries.pop_front();
      }
      // Set only for persistent history; log() does nothing while the path is empty.
      s.log_path = o.directory / ("session-" + o.name + ".log");
      ds_write(s.log_path, o.log_header.data(), o.log_header.size());
      // Runs after the new log is written, so that log counts among the eight kept.
      ds_prune_flat(o.directory, "session-", ".log", kKeptLogs);
    }
    s.writer = ReplayWriter::create_with_capacity(ReplayWriter::Format::hash64, std::max<uint64_t>(o.queue_bytes, 1024));
    if (!s.writer) throw std::runtime_error("diagnostic storage worker unavailable");
    s.recording = o.record;
  } catch (const std::exception &e) {
    s.fail(e.what());
  }
}

DiagnosticSession::~DiagnosticSession() { shutdown(std::string()); }

// --- streaming ----------------------------------------------------------

bool DiagnosticSession::ready() {
  Impl &s = *impl_;
  if (!s.recording || !s.writer || ds_writer_failed(*s.writer)) return false;
  if (!s.has_gap) return true;
  // Resume only once half the ring is free, so a slow disk does not leave
  // a gap per frame.
  if (s.writer->free_bytes() < s.options.queue_bytes / 2) return false;
  if (s.gap_marker_pending) {
    // Goes straight to the writer because line() refuses while segment_open is clear. The flag
    // stays set until the marker is accepted, so a later call tries again.
    if (!s.accepted(s.writer->line("G\n"))) return false;
    s.gap_marker_pending = false;
  }
  s.has_gap = false;
  return true;
}

// Ends the previous segment if needed, then queues the new one. The number, flags and history
// entry change only after the writer accepts, so a refused begin uses up no number.
bool DiagnosticSession::begin_segment(const std::function<std::string(uint32_t)> &header,
                                      const std::vector<ReplayWriter::Sidecar> &copies,
                                      const std::vector<ReplayWriter::Sidecar> &texts) {
  Impl &s = *impl_;
  if (!ready()) return false;
  if (s.segment_begun && !end()) return false;
  uint32_t n = s.segment + 1;
  fs::path p = s.path(n);
  std::string text_path = ds_utf8(p);
  std::vector<fs::path> files{p, fs::path(text_path + ".state")};
  // Each destination is a suffix added to the segment's path. The lambda also records the result
  // in files, so eviction removes the sidecars with their segment.
  auto rebase = [&](const std::vector<ReplayWriter::Sidecar> &in) {
    std::vector<ReplayWriter::Sidecar> out;
    for (const ReplayWriter::Sidecar &c : in) {
      out.push_back({c.source, text_path + c.destination});
      files.push_back(fs::path(out.back().destination));
    }
    return out;
  };
  std::vector<ReplayWriter::Sidecar> new_copies = rebase(copies);
  std::vector<ReplayWriter::Sidecar> new_texts = rebase(texts);
  std::string head = header(n);
  if (!s.accepted(s.writer->begin(text_path, head, new_copies, new_texts))) return false;
  s.segment_frames = 0;
  s.segment_bytes = 0;
  s.segment = n;
  s.segment_open = s.segment_begun = true;
  s.entries.push_back({p, 0, std::move(files), n});
  return s.evict(true);
}

bool DiagnosticSession::snapshot(const void *data, uint64_t size, char kind) {
  Impl &s = *impl_;
  if (!s.writer || !s.recording || !s.segment_open || s.entries.empty()) return false;
  // Half the queue is the limit: with 16777216 queue bytes, a checkpoint of 8388608 or more stops
  // the session.
  if (size >= s.options.queue_bytes / 2) {
    s.fail("machine checkpoint exceeds the replay queue");
    return false;
  }
  // Counted before the write so that evict makes room for it first. If eviction or the write is
  // refused, the bytes are taken back below, but entries already evicted stay gone.
  s.entries.back().bytes += size;
  s.history_bytes += size;
  if (s.evict(true) && s.accepted(s.writer->snapshot(data, size, kind))) {
    s.segment_bytes += size;
    return true;
  }
  s.entries.back().bytes -= size;
  s.history_bytes -= size;
  return false;
}

bool DiagnosticSession::line(const std::string &text) {
  Impl &s = *impl_;
  if (!s.writer || !s.recording || !s.segment_open) return false;
  return s.accepted(s.writer->line(text));
}

bool DiagnosticSession::frame(uint64_t frame_number, const ReplayWriter::Part *parts, unsigned count) {
  Impl &s = *impl_;
  if (!s.writer || !s.recording || !s.segment_open) return false;
  return s.accepted(s.writer->frame(frame_number, parts, count));
}

// frame() does not count frames; this call does, and needs_segment compares the count with
// frames_per_segment.
void DiagnosticSession::completed_frame() { impl_->segment_frames += 1; }

// Tests segment_begun, not segment_open, because a gap clears only the latter. After a refusal
// both flags are left for another try.
bool DiagnosticSession::end() {
  Impl &s = *impl_;
  if (!s.segment_begun) return true;
  if (!s.accepted(s.writer->end())) return false;
  s.segment_open = s.segment_begun = false;
  return true;
}

bool DiagnosticSession::segment_open() const { return impl_->segment_open; }
uint32_t DiagnosticSession::segment() const { return impl_->segment; }
std::string DiagnosticSession::segment_path() const { return ds_utf8(impl_->path(impl_->segment)); }
uint32_t DiagnosticSession::oldest_segment() const {
  return impl_->entries.empty() ? impl_->segment : impl_->entries.front().segment;
}

// --- epochs -------------------------------------------------------------

void DiagnosticSession::accept_epoch(uint64_t epoch) { impl_->epoch = epoch; }
uint64_t DiagnosticSession::epoch() const { return impl_->epoch; }
bool DiagnosticSession::discontinuity(uint64_t epoch) const { return impl_->segment_open && epoch != impl_->epoch; }

// A new epoch may stay in the open segment if its checkpoint still fits under the smaller byte
// limit.
bool DiagnosticSession::needs_segment(uint64_t epoch, uint64_t checkpoint_bytes) const {
  const Impl &s = *impl_;
  if (!s.segment_open) return true;
  if (s.segment_frames >= s.options.frames_per_segment) return true;
  if (epoch == s.epoch) return false;
  uint64_t cap = std::min(s.options.max_segment_bytes, s.options.max_history_bytes);
  // The first test keeps the subtraction from wrapping. With cap 100 and 70 bytes used, a
  // checkpoint of 30 fits exactly, while 40 leaves 60 and needs a new segment.
  return checkpoint_bytes > cap || cap - checkpoint_bytes < s.segment_bytes;
}

// --- session log, status and stopping -----------------------------------

void DiagnosticSession::log(std::string_view text) {
  Impl &s = *impl_;
  if (s.log_path.empty()) return;
  try {
    text = text.substr(0, std::min<size_t>(text.size(), kLogTextBytes));
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    long long micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::string line = std::string(stamp) + "-" + std::to_string(micros) + " " + std::string(text) + "\n";
    uint64_t cost = line.size();
    // The job holds a bare pointer, so the Impl must outlive the queued work.
    Impl *self = &s;
    s.post(
        [self, line = std::move(line)] {
          // Tested before the write, so the log can pass the cap by one line; later lines are
          // dropped without an error.
          if (self->log_bytes > kLogCapBytes) return;
          FILE *f = platform_fs_fopen_output(self->log_path.c_str(), kPlatformFsOutAppend);
          if (!f)
            throw std::runtime_error(std::string("session log write failed: ") + platform_fs_output_reason(errno));
          bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
          if (std::fclose(f) != 0) ok = false;
          if (!ok) throw std::runtime_error("session log write failed");
          self->log_bytes += line.size();
        },
        cost, true);
  } catch (const std::exception &e) {
    s.fail(e.what());
  }
}

bool DiagnosticSession::recording() const { return impl_->recording_now(); }

int DiagnosticSession::status() const {
  const Impl &s = *impl_;
  if (!s.error.empty() || !s.writer) return ReplayWriter::write_failed;
  return s.writer->status();
}

const char *DiagnosticSession::error() const {
  const Impl &s = *impl_;
  if (!s.error.empty()) return s.error.c_str();
  return s.writer ? s.writer->error() : kNoWorker;
}

std::string DiagnosticSession::message() const {
  const Impl &s = *impl_;
  // The writer can fail on its own thread without fail() being called, so its error is looked at
  // before the stored message.
  if (s.writer && ds_writer_failed(*s.writer)) return std::string(kStopped) + s.writer->error();
  std::lock_guard<std::mutex> lock(s.message_lock);
  return s.message;
}

uint64_t DiagnosticSession::gaps() const { return impl_->gaps; }
bool DiagnosticSession::has_gap() const { return impl_->has_gap; }
uint64_t DiagnosticSession::free_bytes() const { return impl_->writer ? impl_->writer->free_bytes() : 0; }
void DiagnosticSession::drain() {
  if (impl_->writer) impl_->writer->drain();
}

void DiagnosticSession::stop(std::string_view reason) {
  // Cleared before the string is built, so recording is off even if that allocation throws.
  impl_->recording = false;
  try {
    impl_->fail(std::string(reason));
  } catch (...) {
  }
}

// The order matters: the gap marker and final line must reach the segment before its end, and the
// worker stops last. The destructor calls this again after an explicit shutdown and then finds
// segment_begun clear, so no second end is written.
const char *DiagnosticSession::shutdown(const std::string &final_line) {
  Impl &s = *impl_;
  if (!s.writer) return s.error.empty() ? kNoWorker : s.error.c_str();
  ReplayWriter &w = *s.writer;
  if (s.segment_begun) {
    if (s.gap_marker_pending) {
      ds_retry_while_full(w, [&] { return w.line("G\n"); });
      s.gap_marker_pending = false;
    }
    if (!final_line.empty()) ds_retry_while_full(w, [&] { return w.line(final_line); });
    ds_retry_while_full(w, [&] { return w.end(); });
    s.segment_open = s.segment_begun = false;
  }
  s.recording = false;
  return w.shutdown();
}

}  // namespace ovrane::diagnostics
