// Captured segments: per-frame input bytes gathered in memory with a
// starting checkpoint, encoded by the caller's function into one segment
// file on the writer's thread.
#include <stdexcept>

#include "diagnostics/diag_session.h"
#include "diagnostics/diag_session_local.h"

namespace ovrane::diagnostics {

namespace fs = std::filesystem;

namespace {

// The caller's checkpoint and encoder functions may throw anything; every
// error stops the session and none reaches the caller.
template <typename Step>
void capture_step(DiagnosticSession::Impl &s, Step &&step) {
  try {
    step();
  } catch (const std::exception &e) {
    s.fail(e.what());
  } catch (...) {
    s.fail("a capture function failed");
  }
}

}  // namespace

// Starts one frame: its input is appended to the open blob, and capture_end counts it once the
// frame is done. The checkpoint function runs only when a new blob is made, so it gives the state
// before that blob's first frame.
void DiagnosticSession::capture_begin(uint64_t epoch, std::vector<uint8_t> input, const Checkpoint &checkpoint,
                                      const Encoder &encoder) {
  Impl &s = *impl_;
  if (!s.recording_now()) return;
  capture_step(s, [&] {
    if (s.blob && s.blob->epoch != epoch) {
      s.close_blob({});
      // Closing the blob can stop the session, as when the queue refuses its job and
      // stop_on_full_queue is set.
      if (!s.recording_now()) return;
    }
    if (!s.blob) {
      auto blob = std::make_unique<Impl::Blob>();
      blob->checkpoint = checkpoint();
      blob->epoch = epoch;
      blob->encoder = encoder;
      blob->frame_bytes = input.size();
      s.blob = std::move(blob);
      s.segment_frames = 0;
      s.segment_open = true;
    }
    Impl::Blob &b = *s.blob;
    // Two begins without an end between them, or an input of another size, stop the session,
    // because close_blob finds the kept length as frames times frame_bytes.
    if (b.frame_bytes != input.size() || b.frame_open) throw std::runtime_error("invalid diagnostic input boundary");
    b.frame_open = true;
    b.inputs.insert(b.inputs.end(), input.begin(), input.end());
    s.epoch = epoch;
  });
}

void DiagnosticSession::capture_end(const Checkpoint &final_checkpoint) {
  Impl &s = *impl_;
  if (!s.blob || !s.recording_now()) return;
  capture_step(s, [&] {
    s.blob->frames += 1;
    s.blob->frame_open = false;
    s.segment_frames += 1;
    if (s.blob->frames >= s.options.frames_per_segment) s.close_blob(final_checkpoint());
  });
}

void DiagnosticSession::finish_blob(const Checkpoint &final_checkpoint) {
  Impl &s = *impl_;
  if (!s.blob) return;
  capture_step(s, [&] { s.close_blob(final_checkpoint()); });
}

void DiagnosticSession::Impl::close_blob(std::vector<uint8_t> final_checkpoint) {
  // The blob leaves the session at once, so the next capture_begin makes a new one even when this
  // one is empty or refused. It becomes shared because std::function needs a copyable job.
  std::shared_ptr<Blob> b(std::move(blob));
  if (!b || b->frames == 0) return;
  // A frame still open is left out, so a final checkpoint would not belong to the last frame kept.
  if (b->frame_open) final_checkpoint.clear();
  segment += 1;
  uint32_t n = segment;
  fs::path p = path(n);
  uint64_t cost = options.segment_extra_bytes + final_checkpoint.size() + 1024 + b->checkpoint.size() + b->inputs.size();
  uint64_t kept = uint64_t(b->frames) * b->frame_bytes;
  // Cuts the open frame's input: with 2-byte frames, three complete and a fourth begun, 8 bytes
  // shrink to 6.
  b->inputs.resize(kept, 0);
  // Counted before queueing: once queued the blob belongs to the job.
  uint64_t bytes = b->checkpoint.size() + kept + options.segment_extra_bytes;
  auto final_bytes = std::make_shared<std::vector<uint8_t>>(std::move(final_checkpoint));
  bool queued = post(
      [b, final_bytes, p] {
        std::vector<uint8_t> bytes = b->encoder(b->checkpoint, b->inputs, b->epoch, b->frames, *final_bytes);
        ds_write(p, bytes.data(), bytes.size());
      },
      cost, false);
  if (!queued) return;
  entries.push_back({p, bytes, {p}, n});
  history_bytes += bytes;
  // Unlike a streamed segment still being written, this one is whole, so even the newest entry may
  // go.
  evict(false);
  segment_open = false;
  segment_frames = 0;
}

}  // namespace ovrane::diagnostics
