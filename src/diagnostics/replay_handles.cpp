/*
 * Puts two plain-function layers over ReplayWriter: a general handle, and a SNES handle that adds
 * its own size limits before passing calls on. A write call first checks that its handle has no
 * error, then checks its arguments where needed, then runs on the writer inside a wrapper that
 * turns exceptions into an error text. The first error stays with the handle and makes later
 * writes return false, though drain, the error queries and destroy still work. Create comes first
 * and destroy last, also after an error, since destroy frees the handle.
 */
#include "diagnostics/replay_handles.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "diagnostics/replay_writer.h"

using ovrane::diagnostics::ReplayWriter;

// wrap sets writer before the handle is handed out, so the functions below use it without a null
// check. The handle does not own the text error points to.
struct ovrane_replay {
  std::unique_ptr<ReplayWriter> writer;
  const char *error = nullptr;
};

// error holds refusals made at this level; failures further down stay in replay, so the error
// query has to look at both.
struct SnesReplayWriter {
  ovrane_replay *replay;
  const char *error;
};

namespace {

const char kBadBegin[] = "invalid replay begin";
const char kBadSidecar[] = "invalid replay sidecar";
const char kBadInlineText[] = "invalid replay inline text";
const char kBadLine[] = "invalid replay line";
const char kBadPath[] = "invalid replay path";
const char kBadParts[] = "invalid replay frame parts";
const char kBadHashes[] = "invalid replay hashes";
const char kAllocationFailed[] = "replay writer allocation failed";
// Applies to the file list and the text list separately: 64 entries in each pass, 65 in either are
// refused.
constexpr uint64_t kMaxSidecars = 64;

// Looks at the handle's own error alone. A failure the writer has noted meanwhile surfaces when a
// forwarded call returns false, or through ovrane_replay_error.
bool usable(const ovrane_replay *r) { return r && !r->error; }

bool refuse(ovrane_replay *r, const char *text) {
  r->error = text;
  return false;
}

// Forwards one write: the writer's refusal becomes the handle's sticky
// error, an exception becomes the allocation text.
template <typename Call>
bool forward(ovrane_replay *r, Call call) {
  try {
    if (call(*r->writer)) return true;
    const char *text = r->writer->error();
    // The stored text must not be null, or the handle would still count as usable after a failed
    // write; the queue-full text stands in when the writer names no error.
    return refuse(r, text ? text : ovrane::diagnostics::kReplayTextQueueFull);
  } catch (...) {
    return refuse(r, kAllocationFailed);
  }
}

// If allocating the handle throws, the by-value unique_ptr still frees the writer, and the
// exception reaches the create function, which returns null.
ovrane_replay *wrap(std::unique_ptr<ReplayWriter> writer) {
  if (!writer) return nullptr;
  ovrane_replay *r = new ovrane_replay;
  r->writer = std::move(writer);
  return r;
}

}  // namespace

ovrane_replay *ovrane_replay_create() {
  try {
    return wrap(ReplayWriter::create(ReplayWriter::Format::rotating));
  } catch (...) {
    return nullptr;
  }
}

ovrane_replay *ovrane_replay_create_profile(unsigned format, uint64_t capacity) {
  // Checked before the cast, so that 0, 1 and 2 are the format numbers that reach the writer.
  if (format >= 3) return nullptr;
  try {
    return wrap(ReplayWriter::create_with_capacity(ReplayWriter::Format(format), capacity));
  } catch (...) {
    return nullptr;
  }
}

const char *ovrane_replay_destroy(ovrane_replay *replay) {
  if (!replay) return nullptr;
  // The shutdown text is returned after the writer is deleted, so it must outlive the writer. The
  // handle's own error, if set, wins over it.
  const char *text = replay->writer->shutdown();
  const char *own = replay->error;
  delete replay;
  return own ? own : text;
}

const char *ovrane_replay_error(ovrane_replay *replay) {
  if (!replay) return nullptr;
  if (replay->error) return replay->error;
  return replay->writer->error();
}

bool ovrane_replay_begin(ovrane_replay *replay, const char *path, const char *header, const char *config_text,
                         const char *mods_state_path, const char *mods_text) {
  if (!usable(replay)) return false;
  if (!path || !header || !config_text || !mods_state_path || !mods_text) return refuse(replay, kBadBegin);
  return forward(replay, [&](ReplayWriter &w) {
    // Built inside the lambda so that forward catches a failed allocation. The first list names
    // files to copy, the second carries the text itself: for path "a.txt", config_text goes to
    // "a.txt.config.ini".
    std::string p(path);
    return w.begin(p, header, {{mods_state_path, p + ".mods.toml"}},
                   {{config_text, p + ".config.ini"}, {mods_text, p + ".mods.txt"}});
  });
}

bool ovrane_replay_begin_files(ovrane_replay *replay, const char *path, const char *header, const char *config_path,
                               const char *mods_state_path, const char *mods_text) {
  if (!usable(replay)) return false;
  if (!path || !header || !config_path || !mods_state_path || !mods_text) return refuse(replay, kBadBegin);
  return forward(replay, [&](ReplayWriter &w) {
    std::string p(path);
    // The configuration arrives as a path here, so it belongs in the list of files rather than
    // among the texts.
    return w.begin(p, header, {{config_path, p + ".config.ini"}, {mods_state_path, p + ".mods.toml"}},
                   {{mods_text, p + ".mods.txt"}});
  });
}

bool ovrane_replay_begin_with_sidecars(ovrane_replay *replay, const char *path, const char *header,
                                       const ovrane_replay_sidecar *copies, uint64_t copy_count,
                                       const ovrane_replay_sidecar *texts, uint64_t text_count) {
  if (!usable(replay)) return false;
  // The counts are bounded before the loops below read the arrays; a null array is accepted when
  // its count is 0.
  if (!path || !header || copy_count > kMaxSidecars || text_count > kMaxSidecars || (copy_count && !copies) ||
      (text_count && !texts))
    return refuse(replay, kBadBegin);
  for (uint64_t i = 0; i < copy_count; i++)
    if (!copies[i].source || !copies[i].destination) return refuse(replay, kBadSidecar);
  for (uint64_t i = 0; i < text_count; i++)
    if (!texts[i].source || !texts[i].destination) return refuse(replay, kBadInlineText);
  return forward(replay, [&](ReplayWriter &w) {
    std::vector<ReplayWriter::Sidecar> c, t;
    for (uint64_t i = 0; i < copy_count; i++) c.push_back({copies[i].source, copies[i].destination});
    for (uint64_t i = 0; i < text_count; i++) t.push_back({texts[i].source, texts[i].destination});
    return w.begin(path, header, c, t);
  });
}

bool ovrane_replay_snapshot(ovrane_replay *replay, const void *data, uint64_t size) {
  if (!usable(replay)) return false;
  return forward(replay, [&](ReplayWriter &w) { return w.snapshot(data, size, 'K'); });
}

bool ovrane_replay_snapshot_raw(ovrane_replay *replay, const void *data, uint64_t size) {
  if (!usable(replay)) return false;
  return forward(replay, [&](ReplayWriter &w) { return w.snapshot_raw(data, size); });
}

bool ovrane_replay_line(ovrane_replay *replay, const char *text) {
  if (!usable(replay)) return false;
  if (!text) return refuse(replay, kBadLine);
  return forward(replay, [&](ReplayWriter &w) { return w.line(text); });
}

bool ovrane_replay_remove(ovrane_replay *replay, const char *path) {
  if (!usable(replay)) return false;
  if (!path) return refuse(replay, kBadPath);
  return forward(replay, [&](ReplayWriter &w) { return w.remove(path); });
}

bool ovrane_replay_frame_parts(ovrane_replay *replay, uint64_t frame, const ovrane_replay_part *parts,
                               unsigned count) {
  if (!usable(replay)) return false;
  // The count check keeps the loop inside the fixed array. Null parts pass when count is 0, and
  // entries past count stay zeroed.
  if (count > ReplayWriter::kMaxParts || (count && !parts)) return refuse(replay, kBadParts);
  ReplayWriter::Part array[ReplayWriter::kMaxParts] = {};
  for (unsigned i = 0; i < count; i++) array[i] = {parts[i].data, parts[i].size, parts[i].unchanged};
  return forward(replay, [&](ReplayWriter &w) { return w.frame(frame, array, count); });
}

bool ovrane_replay_hashes(ovrane_replay *replay, uint32_t frame, const uint32_t *hashes) {
  if (!usable(replay)) return false;
  if (!hashes) return refuse(replay, kBadHashes);
  // hashes must point to at least four values. The longest line has 49 characters: 2, up to 10 for
  // the frame, four times 9, and the line break. Frame 7 with a first hash of 0x1a starts "H 7
  // 0000001a".
  char line[80];
  snprintf(line, sizeof line, "H %u %08x %08x %08x %08x\n", frame, hashes[0], hashes[1], hashes[2], hashes[3]);
  return forward(replay, [&](ReplayWriter &w) { return w.line(line); });
}

bool ovrane_replay_end(ovrane_replay *replay) {
  if (!usable(replay)) return false;
  return forward(replay, [&](ReplayWriter &w) { return w.end(); });
}

// Runs even on a handle that holds an error, and returns no result; ask ovrane_replay_error
// afterwards.
void ovrane_replay_drain(ovrane_replay *replay) {
  if (replay) replay->writer->drain();
}

// ---------------------------------------------------------------------------
// The SNES handle
// ---------------------------------------------------------------------------

static bool snes_usable(const SnesReplayWriter *w) { return w && !w->error; }

static bool snes_refuse(SnesReplayWriter *w) {
  w->error = ovrane::diagnostics::kReplayTextInvalidWrite;
  return false;
}

SnesReplayWriter *SnesReplayWriterCreate() {
  SnesReplayWriter *w = new (std::nothrow) SnesReplayWriter{nullptr, nullptr};
  if (!w) return nullptr;
  // Format 2 is the highest number the profile function accepts; the capacity is 16 times
  // 1,048,576.
  w->replay = ovrane_replay_create_profile(2, 16777216);
  if (!w->replay) {
    delete w;
    return nullptr;
  }
  return w;
}

bool SnesReplayWriterBegin(SnesReplayWriter *w, const char *path, const char *header, const char *config_path,
                           const char *mods_state_path, const char *mods_text) {
  if (!snes_usable(w)) return false;
  if (!path || !header || !config_path || !mods_state_path || !mods_text) return snes_refuse(w);
  // The null checks must come first, as strlen needs real strings. The paths and the header must
  // stay below their limits, while the mods text may be exactly kSnesReplayModTextMax long.
  if (strlen(path) >= kSnesReplayPathLimit || strlen(header) >= kSnesReplayHeaderLimit ||
      strlen(config_path) >= kSnesReplayConfigPathLimit || strlen(mods_state_path) >= kSnesReplayConfigPathLimit ||
      strlen(mods_text) > kSnesReplayModTextMax)
    return snes_refuse(w);
  return ovrane_replay_begin_files(w->replay, path, header, config_path, mods_state_path, mods_text);
}

bool SnesReplayWriterSnapshot(SnesReplayWriter *w, const uint8_t *data, uint64_t size) {
  if (!snes_usable(w)) return false;
  if (size >= kSnesReplayDataLimit) return snes_refuse(w);
  return ovrane_replay_snapshot(w->replay, data, size);
}

bool SnesReplayWriterLine(SnesReplayWriter *w, const char *text) {
  // A null text returns false without marking the handle, so later calls still go through; an
  // overlong one ends its use for writing.
  if (!snes_usable(w) || !text) return false;
  if (strlen(text) >= kSnesReplayDataLimit) return snes_refuse(w);
  return ovrane_replay_line(w->replay, text);
}

bool SnesReplayWriterFrame(SnesReplayWriter *w, uint32_t frame, const void *data0, uint64_t size0,
                           const void *data1, uint64_t size1, const void *data2, uint64_t size2, const void *data3,
                           uint64_t size3) {
  if (!snes_usable(w)) return false;
  const ovrane_replay_part parts[4] = {
      {data0, size0, false}, {data1, size1, false}, {data2, size2, false}, {data3, size3, false}};
  // One oversized part refuses the whole frame before anything is forwarded. The largest size
  // accepted is kSnesReplayDataLimit - 1, as for snapshots and lines.
  for (const ovrane_replay_part &p : parts)
    if (p.size > kSnesReplayDataLimit - 1) return snes_refuse(w);
  return ovrane_replay_frame_parts(w->replay, frame, parts, 4);
}

bool SnesReplayWriterRemove(SnesReplayWriter *w, const char *path) {
  if (!snes_usable(w)) return false;
  // A null path is caught here, so it gives this layer's invalid-write text and not the inner
  // handle's path text.
  if (!path || strlen(path) >= kSnesReplayRemoveLimit) return snes_refuse(w);
  return ovrane_replay_remove(w->replay, path);
}

bool SnesReplayWriterEnd(SnesReplayWriter *w) {
  if (!snes_usable(w)) return false;
  return ovrane_replay_end(w->replay);
}

void SnesReplayWriterDrain(SnesReplayWriter *w) {
  if (w) ovrane_replay_drain(w->replay);
}

const char *SnesReplayWriterError(SnesReplayWriter *w) {
  if (!w) return nullptr;
  if (w->error) return w->error;
  return ovrane_replay_error(w->replay);
}

const char *SnesReplayWriterDestroy(SnesReplayWriter *w) {
  if (!w) return nullptr;
  // The inner handle goes first, while w still holds the pointer to it. An error from this layer's
  // own checks takes precedence over the text that comes back.
  const char *text = ovrane_replay_destroy(w->replay);
  const char *own = w->error;
  delete w;
  return own ? own : text;
}
