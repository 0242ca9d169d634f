// The diagnostic session's state, shared by its streaming, capture and
// bug-report parts.
#pragma once

#include <deque>
#include <mutex>

#include "diagnostics/diag_session.h"

namespace ovrane::diagnostics {

struct DiagnosticSession::Impl {
  struct Entry {
    std::filesystem::path path;
    uint64_t bytes = 0;
    std::vector<std::filesystem::path> files;
    uint32_t segment = 0;
  };

  struct Blob {
    std::vector<uint8_t> checkpoint;
    std::vector<uint8_t> inputs;
    uint64_t epoch = 0;
    uint32_t frames = 0;
    uint64_t frame_bytes = 0;
    bool frame_open = false;
    Encoder encoder;
  };

  Options options;
  std::unique_ptr<ReplayWriter> writer;
  std::deque<Entry> entries;
  uint64_t history_bytes = 0;
  uint64_t segment_bytes = 0;
  uint32_t segment = 0;
  uint32_t segment_frames = 0;
  uint64_t epoch = 0;
  uint64_t gaps = 0;
  uint64_t report_count = 0;
  bool segment_open = false;
  bool segment_begun = false;
  bool has_gap = false;
  bool gap_marker_pending = false;
  bool recording = false;
  std::string error;
  std::unique_ptr<Blob> blob;
  std::filesystem::path log_path;
  uint64_t log_bytes = 0;  // touched only by log jobs
  mutable std::mutex message_lock;
  std::string message = "Local diagnostics ready.";

  bool recording_now() const;
  void fail(const std::string &reason);
  bool accepted(bool ok);
  bool post(std::function<void()> job, uint64_t cost, bool force);
  bool evict(bool keep_newest);
  void close_blob(std::vector<uint8_t> final_checkpoint);
  std::filesystem::path path(uint32_t n) const;
  void set_message(std::string text);
};

// Regular file, not itself a link, whose UTF-8 name has the prefix and suffix.
bool ds_owned(const std::filesystem::directory_entry &entry, std::string_view prefix, std::string_view suffix);
// Deletes the first owned files by path until at most keep remain.
void ds_prune_flat(const std::filesystem::path &dir, std::string_view prefix, std::string_view suffix, size_t keep);
std::string ds_number(uint64_t n, uint32_t width);
std::string ds_utf8(const std::filesystem::path &path);
// Creates or truncates the file and writes all bytes; throws on failure.
void ds_write(const std::filesystem::path &path, const void *data, size_t size);

}  // namespace ovrane::diagnostics
