// The replay writer: a background file writer for replay recordings.
//
// The producer (the thread that runs the emulation) never touches the disk.
// Every write copies its data into a preallocated byte ring as one command
// (a 136-byte header and its payload) and returns at once; a writer thread
// takes the commands out in order and turns them into the replay text
// file, a binary checkpoint sidecar beside it, copied and text sidecars,
// deletions and posted jobs.  A write that finds no room is refused and
// reported as queue_full; the producer decides what to drop.
//
// Errors are sticky: the first invalid write (producer side) or failed file
// operation (writer thread) wins and every later write is refused.
// queue_full is not sticky; it lasts while the free room is below the size
// of the last refused write.
//
// One producer thread at a time; producer operations take no lock.
// Allocation failures inside the library propagate as exceptions; the
// plain-function interface (replay_handles.h) catches them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovrane::diagnostics {

class ReplayWriter {
 public:
  // The number is what the plain-function interface passes as the format.
  enum class Format : uint32_t {
    hash64 = 0,    // ".state" sidecar; 64-bit hashes; "S" lines carry the kind
    rotating = 1,  // ".sav" sidecar; FNV "S", 64-bit "H"; two history generations
    fnv32 = 2,     // ".sav" sidecar; FNV-1a 32-bit everywhere
  };

  // One hashed part of a frame record.  An unchanged part queues no bytes:
  // the writer prints the hash it last computed for the same index since
  // the current begin (0 when none).
  struct Part {
    const void *data;
    uint64_t size;
    bool unchanged;
  };

  // A file written beside a replay.  Copies: source is the path of an
  // existing file (empty: skipped).  Texts: source is the text itself.
  struct Sidecar {
    std::string source;
    std::string destination;
  };

  enum Status : int { ok = 0, queue_full = 1, invalid_write = 2, write_failed = 3 };

  enum : uint64_t {
    kHeaderBytes = 136,
    kMinCapacity = 137,
    kMaxCapacity = 33554432,  // also hash64's default ring
    kDefaultCapacity = 16777216,
    kMaxParts = 12,
  };

  struct Impl;

  // create_with_capacity(format, 0).
  static std::unique_ptr<ReplayWriter> create(Format format);
  // Capacity 0 takes the format's default; a non-zero capacity outside
  // 137 .. 33,554,432, or a writer thread that cannot start, gives null.
  static std::unique_ptr<ReplayWriter> create_with_capacity(Format format, uint64_t capacity);

  ~ReplayWriter();
  ReplayWriter(const ReplayWriter &) = delete;
  ReplayWriter &operator=(const ReplayWriter &) = delete;

  // Closes any replay begun before, then opens the replay file (path in
  // UTF-8) with header at its start, its checkpoint sidecar, and the copies
  // and texts.
  bool begin(const std::string &path, const std::string &header, const std::vector<Sidecar> &copies,
             const std::vector<Sidecar> &texts);
  // Appends checkpoint bytes to the sidecar and announces them with one "S"
  // line (kind is printed in format hash64 only).
  bool snapshot(const void *data, uint64_t size, char kind);
  // Appends bytes to the sidecar without a line.
  bool snapshot_raw(const void *data, uint64_t size);
  // Text written verbatim; the writer adds no line end.
  bool line(const std::string &text);
  // One "H" line: the frame number, then one hash per part (at most 12).
  bool frame(uint64_t frame_number, const Part *parts, unsigned count);
  // Deletes a file (a missing one is no error); needs no begun replay.
  bool remove(const std::string &path);
  // Closes the replay file and its sidecar.
  bool end();
  // Runs job on the writer thread once both open files have been flushed,
  // so the job sees every earlier record on disk; cost bytes of ring room
  // stay taken until it has run.  The job must not call the producer side.
  bool post(std::function<void()> job, uint64_t cost);

  // Returns once every published command was consumed, or on a sticky error.
  void drain();
  int status() const;
  // The text of status(), null for ok.
  const char *error() const;
  uint64_t free_bytes() const;
  // Stops and joins the writer thread (everything queued is written first
  // unless it failed) and destroys jobs left unrun.  Idempotent; returns the
  // text of invalid_write or write_failed, else null.
  const char *shutdown();

 private:
  explicit ReplayWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Test seam: when set, each writer thread started afterwards calls it once
// before it takes its first command (after the start delay), so a test can
// hold the thread back while it fills the ring.  `stopping` turns true once
// shutdown has begun; a hook that then returns lets shutdown write what is
// queued.  Never set in the program.
void replay_writer_set_start_hook(void (*hook)(const std::atomic<bool> &stopping));

// The status texts, exactly.
extern const char kReplayTextQueueFull[];     // "replay disk writer fell behind; bounded queue full"
extern const char kReplayTextInvalidWrite[];  // "invalid or oversized replay write"
extern const char kReplayTextWriteFailed[];   // "replay file write failed"

}  // namespace ovrane::diagnostics
