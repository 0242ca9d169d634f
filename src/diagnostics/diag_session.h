// The diagnostic session: a rolling, bounded local history of a play
// session in one directory (numbered replay segments, an optional session
// log, bug-report archives on request).
//
// After construction every file operation goes through one ReplayWriter in
// the hash64 format, so the caller's thread never blocks on the disk.
// Segments are filled either by streaming (begin_segment, snapshot, line,
// frame, end) or by capture (capture_begin/capture_end pairs gathered in
// memory and encoded into one file on the writer's thread).
//
// Failures never throw out of these members: they stop the session
// (status() 3, message() "Diagnostics stopped: ..."), after which log,
// report, end and shutdown still reach a working writer.  One producer
// thread calls every member.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/replay_writer.h"

namespace ovrane::diagnostics {

class DiagnosticSession {
 public:
  struct Options {
    std::filesystem::path directory;
    std::string name;  // one plain file-name component
    uint32_t segment_digits = 6;
    uint32_t first_segment = 1;
    uint32_t frames_per_segment = 600;  // 0 acts as 1, above 600 as 600
    uint32_t max_segments = 360;
    uint32_t report_segments = 6;
    uint64_t queue_bytes = 33554432;
    uint64_t max_history_bytes = 268435456;
    uint64_t max_segment_bytes = 16777216;
    uint32_t stop_on_full_queue = 0;
    bool persistent_history = false;
    bool record = true;
    uint64_t segment_extra_bytes = 0;
    std::string log_header;
  };

  using Checkpoint = std::function<std::vector<uint8_t>()>;
  // (checkpoint, inputs, epoch, frames, final checkpoint) -> segment file bytes
  using Encoder = std::function<std::vector<uint8_t>(const std::vector<uint8_t> &, const std::vector<uint8_t> &,
                                                     uint64_t, uint32_t, const std::vector<uint8_t> &)>;

  static Options gba_profile(std::filesystem::path directory, std::string name);
  static Options gb_profile(std::filesystem::path directory, std::string name);

  explicit DiagnosticSession(Options options);
  ~DiagnosticSession();
  DiagnosticSession(const DiagnosticSession &) = delete;
  DiagnosticSession &operator=(const DiagnosticSession &) = delete;

  // Streaming.  In each sidecar, destination holds only a suffix appended
  // to the segment file's path.
  bool ready();
  bool begin_segment(const std::function<std::string(uint32_t)> &header,
                     const std::vector<ReplayWriter::Sidecar> &copies,
                     const std::vector<ReplayWriter::Sidecar> &texts);
  bool snapshot(const void *data, uint64_t size, char kind);
  bool line(const std::string &text);
  bool frame(uint64_t frame_number, const ReplayWriter::Part *parts, unsigned count);
  void completed_frame();
  bool end();
  bool segment_open() const;
  uint32_t segment() const;
  std::string segment_path() const;
  uint32_t oldest_segment() const;

  // Epochs: opaque numbers from the caller; a different one is a discontinuity.
  void accept_epoch(uint64_t epoch);
  uint64_t epoch() const;
  bool discontinuity(uint64_t epoch) const;
  bool needs_segment(uint64_t epoch, uint64_t checkpoint_bytes) const;

  // Capture.
  void capture_begin(uint64_t epoch, std::vector<uint8_t> input, const Checkpoint &checkpoint,
                     const Encoder &encoder);
  void capture_end(const Checkpoint &final_checkpoint);
  void finish_blob(const Checkpoint &final_checkpoint);

  // Session log, status and stopping.
  void log(std::string_view text);
  bool recording() const;
  int status() const;
  const char *error() const;
  std::string message() const;
  uint64_t gaps() const;
  bool has_gap() const;
  uint64_t free_bytes() const;
  void drain();
  void stop(std::string_view reason);
  const char *shutdown(const std::string &final_line);

  // Bug report: pixels are 0x??RRGGBB; the archive's path when its job was
  // queued, else an empty path.
  std::filesystem::path report(std::vector<uint8_t> state, const uint32_t *pixels, uint64_t pixel_count,
                               uint32_t width, uint32_t height, std::string text);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrane::diagnostics
